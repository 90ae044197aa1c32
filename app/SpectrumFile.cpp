#include "app/SpectrumFile.h"

#include <QImage>
#include <QPainter>
#include <vector>

#include "app/QtDisplay.h"
#include "app/SpectrumPicture.h"
#include "audio/AudioFile.h"
#include "audio/ReplayDriver.h"
#include "audio/Sound.h"
#include "platform/VirtualClock.h"
#include "receiver/StationFilters.h"
#include "spectrum/Analyser.h"
#include "spectrum/Waterfall.h"

namespace app {

namespace {

constexpr int PictureWidth = 1100;
constexpr int PanelHeight = 560;
constexpr int RowsAtMost = 480;

struct Analysed {
    spectrum::RecordingHistory History{RowsAtMost};
    platform::UtcTime First, Last;  // the first block's start, the last block's end
    double BinHz = 1;
};

Analysed Analyse(const RecordingSpectrum& what) {
    platform::VirtualClock clock;
    audio::ReplayOptions replay;
    replay.Start = what.Start;
    std::shared_ptr<audio::ReplayDriver> driver;
    try {
        driver = std::make_shared<audio::ReplayDriver>(what.Recording, clock, replay);
    } catch (const audio::AudioFileError& e) {
        throw SpectrumFileError(e.what());
    }
    audio::TSound sound(driver, [](const std::string&, const std::string&) {});
    if (!sound.OpenInput(platform::SampleRate, 16, 2, platform::BlockSize))
        throw SpectrumFileError("cannot replay \"" + what.Recording.string() + "\"");

    Analysed result;
    result.First = driver->StartTime();
    spectrum::Analyser analyser;
    std::vector<float> left(platform::BlockSize), right(platform::BlockSize);
    for (;;) {
        sound.ReadSamples(left.data(), right.data(), platform::BlockSize);
        if (sound.InputEnded())
            break;
        analyser.Process(what.LeftChannel ? left.data() : right.data(), platform::BlockSize);
        result.History.Add(analyser.Result().Db);
    }
    result.Last = clock.Base();
    result.BinHz = analyser.Result().BinHz;
    sound.CloseInput();
    if (result.History.Updates() == 0)
        throw SpectrumFileError("\"" + what.Recording.string() + "\" holds no audio");
    return result;
}

QString Stamp(platform::UtcTime t) {
    // "19:04:00" of "2024-03-05T19:04:00.000Z"
    return QString::fromStdString(FormatUtcStamp(t).substr(11, 8));
}

}  // namespace

void WriteRecordingSpectrum(const RecordingSpectrum& what, const std::filesystem::path& png) {
    const Analysed analysed = Analyse(what);
    const std::vector<std::vector<float>> rows = analysed.History.Rows();
    const std::vector<float> mean = analysed.History.Mean();
    const receiver::StationFilters& station = what.Station ? *what.Station : receiver::Stations[0];

    QImage picture(PictureWidth, 2 * PanelHeight, QImage::Format_RGB32);
    QPainter painter(&picture);
    const double minutes =
        double(analysed.Last.AsNanoseconds() - analysed.First.AsNanoseconds()) / 60e9;
    const spectrum::Marks marks = spectrum::MarksFor(station);
    for (const bool whole : {false, true}) {
        SpectrumScene scene;
        scene.Band = whole ? spectrum::FullBand : spectrum::ZoomBand(marks);
        scene.Title = QString("%1, dial %2: mean spectrum of %3 min of %4")
                          .arg(QString::fromLatin1(station.StationName()))
                          .arg(station.Dial)
                          .arg(minutes, 0, 'f', 1)
                          .arg(QString::fromStdString(what.Recording.filename().string()));
        scene.Levels = &mean;
        scene.BinHz = analysed.BinHz;
        spectrum::AutoRange range;
        scene.Range = range.Update(mean, scene.BinHz, scene.Band);
        scene.Marks = marks;
        scene.DfHz = what.DfHz;
        scene.Peaks = spectrum::StrongestPeaks(mean, scene.BinHz, scene.Band, 2, 50);
        scene.ShowFir2 = what.TwoFilters;
        scene.TopLabel = Stamp(analysed.Last);
        scene.BottomLabel = Stamp(analysed.First);

        const QRect area(0, whole ? PanelHeight : 0, PictureWidth, PanelHeight);
        const QRect place = LayOutSpectrum(area, scene).Waterfall;
        QImage waterfall(place.width(), int(rows.size()), QImage::Format_RGB32);
        // The newest at the top, as in the view.
        for (size_t i = 0; i < rows.size(); ++i)
            PaintWaterfallRow(reinterpret_cast<QRgb*>(waterfall.scanLine(int(rows.size() - 1 - i))),
                              waterfall.width(), rows[i], scene.BinHz, scene.Band, scene.Range);
        DrawSpectrum(painter, area, scene, waterfall);
    }
    painter.end();
    if (!picture.save(QString::fromStdString(png.string()), "PNG"))
        throw SpectrumFileError("cannot write " + png.string());
}

}  // namespace app
