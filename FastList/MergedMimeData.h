#pragma once

#include <QMimeData>

#include <memory>
#include <vector>

namespace fastlist {

// The data of one drag of several rows, from each row's data in row order:
// their URLs one after another, their texts on lines of their own, and any
// other format from the first row that has it. One row's data is used as it
// is; no rows give null.
std::unique_ptr<QMimeData> mergedMimeData(std::vector<std::unique_ptr<QMimeData>> rows);

} // namespace fastlist
