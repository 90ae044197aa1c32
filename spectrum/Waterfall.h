#pragma once
// The spectra behind the waterfall. The live view keeps the last minute, one
// row per update; a whole recording is condensed into a fixed number of rows
// so that hours of it fit one picture and bounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace spectrum {

// The newest `capacity` rows, one per update.
class Waterfall {
  public:
    explicit Waterfall(int capacity);
    void Reset();
    void Add(const std::vector<float>& db);
    int Count() const { return static_cast<int>(Filled); }
    int Capacity() const { return static_cast<int>(Rows.size()); }
    // 0 is the newest row; age must be below Count().
    const std::vector<float>& Row(int age) const;
    uint64_t Added() const { return AddedCount; }
    // Each bin's highest level over the newest `rows` rows (as many as there
    // are): a tone keyed in pulses, as RWM's, shows there whatever part of
    // the analysed second the pulse fell in.
    std::vector<float> Strongest(int rows) const;

  private:
    std::vector<std::vector<float>> Rows;
    size_t Newest = 0;
    size_t Filled = 0;
    uint64_t AddedCount = 0;
};

// Every spectrum of a recording in at most `maxRows` rows, oldest first:
// when the rows are full, each two neighbours become one (their power
// averaged), and from then on a row takes twice as many updates.
class RecordingHistory {
  public:
    explicit RecordingHistory(int maxRows);
    void Add(const std::vector<float>& db);
    // The rows so far in dB, the last one possibly still filling.
    std::vector<std::vector<float>> Rows() const;
    int UpdatesPerRow() const { return PerRow; }
    uint64_t Updates() const { return UpdateCount; }
    // The mean power of every update, in dB.
    std::vector<float> Mean() const;

  private:
    void Condense();

    int MaxRows;
    int PerRow = 1;
    std::vector<std::vector<double>> Power;  // complete rows: mean power per bin
    std::vector<double> Filling;             // power summed over the row being filled
    int FillingCount = 0;
    std::vector<double> Total;
    uint64_t UpdateCount = 0;
};

}  // namespace spectrum
