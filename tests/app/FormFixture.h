#pragma once
// A window over a fake receiving chain and a virtual clock, in a folder of
// its own (the logs are relative to the current folder).
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/ReceiverControl.h"
#include "app/horavex1.h"
#include "config/Settings.h"
#include "history/ReceptionHistory.h"
#include "platform/VirtualClock.h"
#include "receiver/BlockTap.h"

namespace app::test {

QApplication& App();

// Records what the window asks of the chain.
class FakeReceiver final : public ReceiverControl {
  public:
    std::vector<std::string> Calls;
    std::vector<std::string> Devices{"Line In", "USB Audio"};
    bool CanStart = true;
    bool Running = false;
    int Fir1Hz = 0;
    double Mean = 0, Spread = 0;
    int Index = 0;

    void StartWorker() override {
        // As std::thread says that no thread can be had.
        if (!CanStart)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        Calls.push_back("StartWorker");
        Running = true;
        Processing = true;
    }
    bool Pause(bool outsideRead) override {
        if (!Running)
            return false;
        Calls.push_back(outsideRead ? "PauseOutsideRead" : "Pause");
        Processing = false;
        return true;
    }
    void Resume() override {
        Calls.push_back("Resume");
        Processing = Running;
    }
    void Stop() override {
        Calls.push_back("Stop");
        Running = false;
    }
    int Fir1CentreHz() const override { return Fir1Hz; }
    void TuneTo(const receiver::StationFilters& s) override {
        Fir1Hz = static_cast<int>(s.LowerToneHz);
        Calls.push_back("TuneTo(" + std::to_string(s.Dial) + ")");
    }
    void ClearBlocks() override { Calls.push_back("ClearBlocks"); }
    DfStatistics Df() const override { return {Index, Mean, Spread}; }
    std::vector<std::string> InputDevices() override { return Devices; }
    void CloseInput() override { Calls.push_back("CloseInput"); }
    bool ThrowOnOpen = false;  // start-up fails there, as when memory runs out
    void OpenInput(int device, int channels) override {
        if (ThrowOnOpen)
            throw std::bad_alloc();
        Calls.push_back("OpenInput(" + std::to_string(device) + "," + std::to_string(channels) +
                        ")");
    }
    bool InputEnded() const override { return Ended; }
    bool WorkerProcessing() const override { return Processing; }
    receiver::BlockTap& SpectrumTap() override { return *Tap; }
    decode::ReceptionStatus Reception() const override { return Status; }
    const history::ReceptionHistory& History() const override { return *Record; }
    decode::ReceptionStatus Status;
    std::shared_ptr<history::ReceptionHistory> Record =
        std::make_shared<history::ReceptionHistory>(history::Span::LastDay);
    bool Ended = false;
    bool Processing = false;
    std::shared_ptr<receiver::BlockTap> Tap = std::make_shared<receiver::BlockTap>();

    bool Called(const std::string& call) const {
        for (const auto& c : Calls)
            if (c == call)
                return true;
        return false;
    }
};

std::string ReadFile(const std::filesystem::path& path);
std::vector<std::string> ReadLines(const std::filesystem::path& path);
int CountContaining(const std::vector<std::string>& lines, const std::string& part);

class FormTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the settings file before start-up ("[SECTION]\nKEY=value\n"...).
    void WriteSettings(const std::string& text);
    // Builds the window and runs start-up.
    TForm1& Start();
    // The window without start-up.
    TForm1& Build();

    std::filesystem::path Dir;
    std::filesystem::path OldDir;
    std::filesystem::path SettingsPath;
    platform::VirtualClock Clock;
    FakeReceiver Receiver;
    std::unique_ptr<config::Settings> Settings;
    std::unique_ptr<TForm1> Form;
    std::vector<std::string> Warnings;
    std::vector<int> Sleeps;
    bool Replay = false;  // the window of a recording's replay
};

}  // namespace app::test
