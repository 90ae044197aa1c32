#include "spectrum/Waterfall.h"

#include <algorithm>
#include <stdexcept>

#include "spectrum/Analyser.h"

namespace spectrum {

namespace {

std::vector<float> ToDb(const std::vector<double>& power, double divisor) {
    std::vector<float> db(power.size());
    for (size_t i = 0; i < power.size(); ++i)
        db[i] = PowerToDb(power[i] / divisor);
    return db;
}

void AddPower(std::vector<double>& sum, const std::vector<float>& db) {
    if (sum.size() != db.size())
        sum.assign(db.size(), 0.0);
    for (size_t i = 0; i < db.size(); ++i)
        sum[i] += DbToPower(db[i]);
}

}  // namespace

Waterfall::Waterfall(int capacity) : Rows(size_t(capacity > 0 ? capacity : 1)) {}

void Waterfall::Reset() {
    Newest = 0;
    Filled = 0;
    AddedCount = 0;
}

void Waterfall::Add(const std::vector<float>& db) {
    Newest = Filled == 0 ? 0 : (Newest + 1) % Rows.size();
    Rows[Newest] = db;
    if (Filled < Rows.size())
        ++Filled;
    ++AddedCount;
}

const std::vector<float>& Waterfall::Row(int age) const {
    if (age < 0 || size_t(age) >= Filled)
        throw std::out_of_range("waterfall: no such row");
    return Rows[(Newest + Rows.size() - size_t(age)) % Rows.size()];
}

std::vector<float> Waterfall::Strongest(int rows) const {
    const int count = std::min(std::max(rows, 1), Count());
    if (count == 0)
        return {};
    std::vector<float> strongest = Row(0);
    for (int age = 1; age < count; ++age) {
        const std::vector<float>& row = Row(age);
        for (size_t k = 0; k < strongest.size() && k < row.size(); ++k)
            strongest[k] = std::max(strongest[k], row[k]);
    }
    return strongest;
}

RecordingHistory::RecordingHistory(int maxRows) : MaxRows(maxRows >= 2 ? maxRows : 2) {}

void RecordingHistory::Add(const std::vector<float>& db) {
    AddPower(Total, db);
    ++UpdateCount;
    AddPower(Filling, db);
    if (++FillingCount < PerRow)
        return;
    for (double& p : Filling)
        p /= PerRow;
    Power.push_back(std::move(Filling));
    Filling.clear();
    FillingCount = 0;
    if (int(Power.size()) == MaxRows)
        Condense();
}

void RecordingHistory::Condense() {
    std::vector<std::vector<double>> merged;
    merged.reserve(Power.size() / 2);
    for (size_t i = 0; i + 1 < Power.size(); i += 2) {
        std::vector<double> row = Power[i];
        for (size_t k = 0; k < row.size(); ++k)
            row[k] = 0.5 * (row[k] + Power[i + 1][k]);
        merged.push_back(std::move(row));
    }
    Power = std::move(merged);
    PerRow *= 2;
}

std::vector<std::vector<float>> RecordingHistory::Rows() const {
    std::vector<std::vector<float>> rows;
    rows.reserve(Power.size() + 1);
    for (const auto& row : Power)
        rows.push_back(ToDb(row, 1));
    if (FillingCount > 0)
        rows.push_back(ToDb(Filling, FillingCount));
    return rows;
}

std::vector<float> RecordingHistory::Mean() const {
    return ToDb(Total, UpdateCount > 0 ? double(UpdateCount) : 1.0);
}

}  // namespace spectrum
