// The page sizes of the PDF export.
#include "output/uPDFPageSizes.h"

#include <array>

#include <QSizeF>

namespace {

// Translates between a page size's position in a list, its name and the QPageSize used for the
// export. Both functions read the one table kSizes, so the name at position i belongs to the size
// returned for i. The position is what the user's options keep, so moving or inserting a row would
// change the meaning of stored settings; a new size belongs at the end, together with a higher
// kPDFPageSizeCount.
struct TPDFPageSizeDef
{
    // Must start with a two-character prefix, because PDFPageSize skips two characters to get the
    // name of a custom size.
    const char* Name;
    QPageSize::PageSizeId Id; // QPageSize::Custom: the size below in millimetres
    // Read only for custom rows, which give the shorter side as the width, for portrait; rows with
    // a Qt id leave both at 0.
    double Width = 0;
    double Height = 0;
};

// clang-format off
// Traditional British sheet and metric book sizes in millimetres where Qt has no named size.
const std::array<TPDFPageSizeDef, kPDFPageSizeCount> kSizes = {{
    {"psA0", QPageSize::A0}, {"psA1", QPageSize::A1}, {"psA2", QPageSize::A2}, {"psA3", QPageSize::A3},
    {"psA4", QPageSize::A4}, {"psA5", QPageSize::A5}, {"psA6", QPageSize::A6}, {"psA7", QPageSize::A7},
    {"psA8", QPageSize::A8},
    {"psB0", QPageSize::B0}, {"psB1", QPageSize::B1}, {"psB2", QPageSize::B2}, {"psB3", QPageSize::B3},
    {"psB4", QPageSize::B4}, {"psB5", QPageSize::B5}, {"psB6", QPageSize::B6}, {"psB7", QPageSize::B7},
    {"psB8", QPageSize::B8}, {"psB9", QPageSize::B9}, {"psB10", QPageSize::B10},
    {"psC2", QPageSize::EnvelopeC2}, {"psC3", QPageSize::EnvelopeC3}, {"psC4", QPageSize::EnvelopeC4},
    {"psC5", QPageSize::C5E}, {"psC6", QPageSize::EnvelopeC6},
    {"psD0", QPageSize::Custom, 771, 1090},
    {"psSRA0", QPageSize::Custom, 900, 1280}, {"psSRA1", QPageSize::Custom, 640, 900},
    {"psSRA2", QPageSize::Custom, 450, 640}, {"psSRA3", QPageSize::Custom, 320, 450},
    {"psSRA4", QPageSize::Custom, 225, 320},
    {"psRA0", QPageSize::Custom, 860, 1220}, {"psRA1", QPageSize::Custom, 610, 860},
    {"psRA2", QPageSize::Custom, 430, 610},
    {"psLetter", QPageSize::Letter}, {"psLegal", QPageSize::Legal}, {"psLedger", QPageSize::Ledger},
    {"psTabloid", QPageSize::Tabloid}, {"psExecutive", QPageSize::Executive},
    {"psANSIC", QPageSize::AnsiC}, {"psANSID", QPageSize::AnsiD}, {"psANSIE", QPageSize::AnsiE},
    {"psFoolscap", QPageSize::Custom, 343, 432}, {"psSmallPost", QPageSize::Custom, 368, 470},
    {"psSheetAnd13Cap", QPageSize::Custom, 343, 572}, {"psSheetAnd12Cap", QPageSize::Custom, 343, 629},
    {"psDemy", QPageSize::Custom, 445, 572}, {"psLargePost", QPageSize::Custom, 419, 533},
    {"psSmallmedium", QPageSize::Custom, 445, 584}, {"psMedium", QPageSize::Custom, 457, 584},
    {"psSmallRoyal", QPageSize::Custom, 483, 610}, {"psRoyal", QPageSize::Custom, 508, 635},
    {"psImperial", QPageSize::Custom, 559, 762},
    {"psMetricCrownQuarto", QPageSize::Custom, 189, 246}, {"psMetricCrownOctavo", QPageSize::Custom, 123, 186},
    {"psMetricLargeCrownQuarto", QPageSize::Custom, 201, 258},
    {"psMetricLargeCrownOctavo", QPageSize::Custom, 129, 198},
    {"psMetricDemyQuarto", QPageSize::Custom, 219, 276}, {"psMetricDemyOctavo", QPageSize::Custom, 138, 216},
    {"psMetricRoyalQuarto", QPageSize::Custom, 237, 312}, {"psMetricRoyalOctavo", QPageSize::Custom, 156, 234},
}};
// clang-format on

} // namespace

QStringList PDFPageSizeNames()
{
    QStringList names;
    for (const TPDFPageSizeDef& size : kSizes) {
        // The prefix stays in these names, so the list shows "psA4" where a custom QPageSize is
        // called "D0". The array's fixed length makes the list exactly kPDFPageSizeCount long; a
        // row missing from the table would leave a null Name here.
        names << QString::fromLatin1(size.Name);
    }
    return names;
}

QPageSize PDFPageSize(int index)
{
    // The range is tested before the cast, since a negative int would become a huge unsigned
    // index. 60 is the last valid value; -1 and 61 both give row 0, which is psA0 and not A4.
    const TPDFPageSizeDef& size = kSizes[index >= 0 && index < kPDFPageSizeCount ? static_cast<std::size_t>(index) : 0];
    if (size.Id != QPageSize::Custom) {
        return QPageSize(size.Id);
    }
    // Index 25, for example, gives 771 by 1090 mm under the name "D0". ExactMatch stops Qt from
    // replacing the measurements with a standard size that is merely close to them.
    return QPageSize(QSizeF(size.Width, size.Height), QPageSize::Millimeter, QString::fromLatin1(size.Name + 2),
                     QPageSize::ExactMatch);
}
