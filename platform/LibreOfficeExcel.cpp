/*
 * Puts a headless office engine behind the Excel automation interfaces. Opening a workbook sends
 * one "open" request, then one "sheets" request that fills an OpenWorkbook with each sheet's name,
 * count of non-empty cells and count of drawings. Sheets, ranges and publish objects keep a
 * reference to that OpenWorkbook plus a 1-based sheet number, so they must not outlive the
 * workbook that owns it. A sheet picture is the first page of a PDF export, and publishing asks
 * the engine for an HTML file. Closing sends "close" at most once, and only while the engine runs.
 */
#include "platform/LibreOfficeAutomation.h"

#include "platform/OfficeEngine.h"
#include "platform/PdfPages.h"
#include "platform/WebPageFiles.h"

#include "common/ScriptError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

namespace {

// Error number thrown when a sheet number or sheet name matches no sheet.
constexpr qint32 SubscriptOutOfRange = 9;

// The "counta" and "drawings" fields of the engine's sheet list land in contentCells and drawings,
// and a missing field reads as 0.
struct SheetFacts {
    QString name;
    int contentCells = 0;
    int drawings = 0;
};

// What the workbook's sheets hold is asked for once at open; the document is read-only,
// so it cannot change while it is open.
struct OpenWorkbook {
    // 0 means no document is open, which Close relies on to send "close" only once.
    int handle = 0;
    // In the order the engine listed them, so position i holds sheet number i + 1.
    QList<SheetFacts> sheets;
};

class LibreOfficeRange : public ExcelRange {
public:
    LibreOfficeRange(const OpenWorkbook& book, int index) : m_book(book), m_index(index) {}
    // m_index is 1-based, hence the - 1; Worksheets and PublishObjectsAdd only hand out numbers
    // from 1 to the sheet count.
    int contentCells() const { return m_book.sheets.at(m_index - 1).contentCells; }

    // The PDF lives in a temporary folder that is removed when this returns, so the page is
    // rendered before that; a PDF with no pages gives an empty image.
    QImage CopyPicture() override {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw ScriptError(ScriptErrorNumber::PathFileAccess,
                              QStringLiteral("No folder for the sheet picture."));
        const QString pdf = folder.filePath(QStringLiteral("range.pdf"));
        OfficeEngine::instance().request(
            {{"op", "sheet_pdf"}, {"doc", m_book.handle}, {"index", m_index}, {"path", pdf}});
        const PdfPages pages(pdf);
        if (pages.count() < 1)
            return {};
        return CropWhiteMargins(pages.render(1));
    }

private:
    // Points into the LibreOfficeWorkbook's own OpenWorkbook, which that workbook holds by value.
    const OpenWorkbook& m_book;
    int m_index;
};

class LibreOfficeSheet : public ExcelSheet {
public:
    LibreOfficeSheet(const OpenWorkbook& book, int index) : m_book(book), m_index(index) {}
    QString Name() const override { return m_book.sheets.at(m_index - 1).name; }
    std::unique_ptr<ExcelRange> UsedRange() override {
        return std::make_unique<LibreOfficeRange>(m_book, m_index);
    }
    int DrawingCount() const override { return m_book.sheets.at(m_index - 1).drawings; }
    // A hidden office has no active sheet to show; the copy takes the sheet it names.
    void Activate() override {}

private:
    const OpenWorkbook& m_book;
    int m_index;
};

class LibreOfficePublishObject : public ExcelPublishObject {
public:
    LibreOfficePublishObject(const OpenWorkbook& book, int index, QString fileName, QString divId)
        : m_book(book), m_index(index), m_fileName(std::move(fileName)), m_divId(std::move(divId)) {
    }

    // Only create = true writes anything. Any earlier page at the same path is removed first, and
    // the exported HTML is then handed to FinishWebPage together with the div id.
    void Publish(bool create) override {
        if (!create)
            return;
        RemoveWebPage(m_fileName);
        OfficeEngine::instance().request({{"op", "sheet_html"},
                                          {"doc", m_book.handle},
                                          {"index", m_index},
                                          {"path", m_fileName}});
        FinishWebPage(m_fileName, true, m_divId);
    }

private:
    const OpenWorkbook& m_book;
    int m_index;
    QString m_fileName;
    QString m_divId;
};

class LibreOfficeWorkbook : public ExcelWorkbook {
public:
    // Takes the OpenWorkbook by value; the sheets and publish objects made later refer to this
    // copy.
    explicit LibreOfficeWorkbook(OpenWorkbook book) : m_book(std::move(book)) {}
    // Closing here means a dropped workbook still releases its document; a ScriptError is
    // swallowed so the destructor never throws.
    ~LibreOfficeWorkbook() override {
        try {
            Close();
        } catch (const ScriptError&) {
            // The engine was stopped; the workbook went with it.
        }
    }

    // Called once, right after the open request; the list is not read again because the document
    // cannot change while it is open.
    void readSheets() {
        const QJsonArray sheets = OfficeEngine::instance()
                                      .request({{"op", "sheets"}, {"doc", m_book.handle}})
                                      .value("sheets")
                                      .toArray();
        for (const QJsonValue& sheet : sheets) {
            const QJsonObject facts = sheet.toObject();
            m_book.sheets.append({facts.value("name").toString(), facts.value("counta").toInt(),
                                  facts.value("drawings").toInt()});
        }
    }

    int SheetsCount() const override { return int(m_book.sheets.size()); }

    // Sheet numbers are 1-based: with 3 sheets, 0 or 4 throws error 9.
    std::unique_ptr<ExcelSheet> Worksheets(qint16 index) override {
        if (index < 1 || index > m_book.sheets.size())
            throw ScriptError(SubscriptOutOfRange, QStringLiteral("Subscript out of range"),
                              QStringLiteral("Office"));
        return std::make_unique<LibreOfficeSheet>(m_book, index);
    }

    std::unique_ptr<ExcelPublishObject> PublishObjectsAdd(int sourceType, const QString& fileName,
                                                          const QString& sheet,
                                                          const QString& range, int htmlType,
                                                          const QString& divId,
                                                          const QString&) override {
        // Only a whole sheet, with an empty range, as a static page, is accepted.
        if (sourceType != SourceSheet || !range.isEmpty() || htmlType != HtmlStatic)
            throw ScriptError(ScriptErrorNumber::InvalidCall,
                              QStringLiteral("Only whole sheets are published, as static pages."),
                              QStringLiteral("Office"));
        for (int i = 0; i < m_book.sheets.size(); ++i) {
            // Exact, case-sensitive name match; if two sheets share a name, the first one wins, as
            // sheet number i + 1.
            if (m_book.sheets.at(i).name == sheet)
                return std::make_unique<LibreOfficePublishObject>(m_book, i + 1, fileName, divId);
        }
        throw ScriptError(SubscriptOutOfRange, QStringLiteral("Subscript out of range"),
                          QStringLiteral("Office"));
    }

    void Close() override {
        if (m_book.handle == 0)
            return;
        // The handle is cleared before the request, so a close that throws, or a second call,
        // never sends "close" for the same document again.
        const int handle = std::exchange(m_book.handle, 0);
        // A request to a stopped engine would start a fresh one, where this handle means nothing.
        if (OfficeEngine::instance().isRunning())
            OfficeEngine::instance().request({{"op", "close"}, {"doc", handle}});
    }

private:
    OpenWorkbook m_book;
};

class LibreOfficeExcelApplication : public ExcelApplication {
public:
    // The hidden office never shows a dialog or a window.
    void put_DisplayAlerts(bool) override {}
    void put_Visible(bool) override {}

    std::unique_ptr<ExcelWorkbook> WorkbooksOpen(const QString& fileName, std::optional<int>,
                                                 bool) override {
        // The open mode and read-only arguments are ignored; a reply without "doc" leaves the
        // handle at 0.
        OpenWorkbook book;
        book.handle = OfficeEngine::instance()
                          .request({{"op", "open"}, {"kind", "excel"}, {"path", fileName}})
                          .value("doc")
                          .toInt();
        // Owned from here on, so a failure below still closes the document.
        auto workbook = std::make_unique<LibreOfficeWorkbook>(book);
        workbook->readSheets();
        return workbook;
    }

    int WorkSheetFunctionCountA(ExcelRange& range) override {
        // Throws std::bad_cast for any range that was not made by this file.
        return dynamic_cast<LibreOfficeRange&>(range).contentCells();
    }

    // The engine stays for the next import; what the import left on its disk goes.
    void Quit() override { OfficeEngine::instance().finishImport(); }
};

} // namespace

// The only way to reach these classes from outside this file.
std::unique_ptr<ExcelApplication> CreateLibreOfficeExcel() {
    return std::make_unique<LibreOfficeExcelApplication>();
}
