// The table of the PDF export, rendered into an unencrypted PDF held in memory.
#pragma once

#include <array>
#include <vector>

#include <QByteArray>
#include <QPageSize>
#include <QString>

// The cells of one row: description, user name, password column, internet address.
using TPDFRow = std::array<QString, 4>;

// Verdana 10 point; page margins left 20, top 50, right 20, bottom 50 points; the header row on top of
// every page; the page number centred in the bottom margin (Verdana 10 point, margins 10, 5, 10, 5).
// Each column is as wide as its longest text plus a padding of 4; when the columns are wider than the
// page together, they shrink in proportion and their texts wrap. The rows hold secrets: the cells are
// wiped when the table goes. UI thread only (fonts).
class TPDFTable
{
public:
    explicit TPDFTable(TPDFRow headings);
    ~TPDFTable();
    TPDFTable(const TPDFTable&) = delete;
    TPDFTable& operator=(const TPDFTable&) = delete;

    void AddRow(TPDFRow row);
    [[nodiscard]] int RowCount() const { return static_cast<int>(FRows.size()); }
    [[nodiscard]] const TPDFRow& Row(int index) const { return FRows[static_cast<std::size_t>(index)]; }

    // The PDF bytes (not encrypted; the caller wipes them). pages, when given, receives the page count.
    [[nodiscard]] QByteArray Render(const QPageSize& pageSize, bool landscape, int* pages = nullptr) const;

private:
    TPDFRow FHeadings;
    std::vector<TPDFRow> FRows;
};

// Overwrites the bytes of an array nobody else shares, then empties it.
void PDFWipeBytes(QByteArray& bytes) noexcept;
