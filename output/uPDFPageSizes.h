// The page sizes of the PDF export, in the order whose index the user's options keep.
#pragma once

#include <QPageSize>
#include <QString>
#include <QStringList>

inline constexpr int kPDFPageSizeCount = 61;
inline constexpr int kPDFPageSizeA4 = 4;

// The names shown in the export window ("psA0" to "psMetricRoyalOctavo").
[[nodiscard]] QStringList PDFPageSizeNames();
// The page size of an index, portrait; an index outside 0 to 60 gives the first (psA0). Sizes Qt has
// no name for are given in millimetres.
[[nodiscard]] QPageSize PDFPageSize(int index);
