#include "FormFixture.h"

#include <unistd.h>
#include <cstdlib>
#include <ctime>

namespace app::test {

QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Local time is UTC in every test, whatever the machine says.
        setenv("TZ", "UTC", 1);
        tzset();
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            ++n;
    return n;
}

void FormTest::SetUp() {
    App();
    OldDir = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    Dir = std::filesystem::temp_directory_path() /
          ("horavex-app-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    std::filesystem::current_path(Dir);
    SettingsPath = Dir / "horavex.INI";
    // 2024-03-05 19:04:09.250 UTC
    Clock.SetBase(platform::UtcTime{1709665449, 250'000'000});
}

void FormTest::TearDown() {
    Form.reset();
    Settings.reset();
    std::filesystem::current_path(OldDir);
    std::filesystem::remove_all(Dir);
}

void FormTest::WriteSettings(const std::string& text) {
    std::ofstream out(SettingsPath, std::ios::binary);
    out << text;
}

TForm1& FormTest::Build() {
    Settings = std::make_unique<config::Settings>(SettingsPath);
    FormContext context;
    context.Settings = Settings.get();
    context.Clock = &Clock;
    context.Receiver = &Receiver;
    context.Replay = Replay;
    context.Sleep = [this](int ms) { Sleeps.push_back(ms); };
    context.Warn = [this](const std::string& message) { Warnings.push_back(message); };
    Form = std::make_unique<TForm1>(context);
    return *Form;
}

TForm1& FormTest::Start() {
    Build();
    Form->FormCreate();
    return *Form;
}

}  // namespace app::test

// fontconfig keeps a cache it never frees; nothing of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
