/*
 * Puts a headless office engine behind the Word automation interfaces, where each document is a
 * handle returned by an "open" request. Saving as a web page stores the document through the "HTML
 * (StarWriter)" filter. Page pictures come from a PDF export kept in a temporary folder, which
 * PdfPagePictures owns for as long as it renders pages. Closing sends "close" once, and only while
 * the engine runs.
 */
#include "platform/LibreOfficeAutomation.h"

#include "platform/OfficeEngine.h"
#include "platform/PdfPages.h"
#include "platform/WebPageFiles.h"

#include "common/ScriptError.h"

#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Error number thrown for a file format other than the web page.
constexpr qint32 AutomationError = 440;

class PdfPagePictures : public WordPagePictures {
public:
    // m_folder is declared before m_pages, so it is destroyed after them and the PDF stays on disk
    // while PdfPages exists.
    PdfPagePictures(std::unique_ptr<QTemporaryDir> folder, const QString& pdf)
        : m_folder(std::move(folder)), m_pages(pdf) {}
    int Count() const override { return m_pages.count(); }
    QImage Picture(int page) const override { return m_pages.render(page); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    PdfPages m_pages;
};

class LibreOfficeDocument : public WordDocument {
public:
    explicit LibreOfficeDocument(int handle) : m_handle(handle) {}
    ~LibreOfficeDocument() override {
        try {
            Close(std::nullopt);
        } catch (const ScriptError&) {
            // The engine was stopped; the document went with it.
        }
    }

    WordWebOptions& WebOptions() override { return m_webOptions; }

    // Any earlier page at fileName is removed before storing; the OrganizeInFolder web option is
    // then passed on to FinishWebPage.
    void SaveAs(const QString& fileName, int fileFormat) override {
        if (fileFormat != FormatWebPage)
            throw ScriptError(AutomationError, QStringLiteral("This file format is not offered."),
                              QStringLiteral("Office"));
        RemoveWebPage(fileName);
        OfficeEngine::instance().request({{"op", "store"},
                                          {"doc", m_handle},
                                          {"filter", "HTML (StarWriter)"},
                                          {"path", fileName}});
        FinishWebPage(fileName, m_webOptions.OrganizeInFolder);
    }

    // Ownership of the folder moves into the result, so the PDF lasts exactly as long as the
    // returned pictures.
    std::unique_ptr<WordPagePictures> PagePictures() override {
        auto folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid())
            throw ScriptError(ScriptErrorNumber::PathFileAccess,
                              QStringLiteral("No folder for the page pictures."));
        const QString pdf = folder->filePath(QStringLiteral("pages.pdf"));
        OfficeEngine::instance().request(
            {{"op", "store"}, {"doc", m_handle}, {"filter", "writer_pdf_Export"}, {"path", pdf}});
        return std::make_unique<PdfPagePictures>(std::move(folder), pdf);
    }

    void Close(std::optional<int>) override {
        if (m_handle == 0)
            return;
        // Cleared before the request so a failing or repeated close sends "close" once.
        const int handle = std::exchange(m_handle, 0);
        if (OfficeEngine::instance().isRunning())
            OfficeEngine::instance().request({{"op", "close"}, {"doc", handle}});
    }

private:
    int m_handle;
    WordWebOptions m_webOptions;
};

class LibreOfficeWordApplication : public WordApplication {
public:
    std::unique_ptr<WordDocument> DocumentsOpen(const QString& fileName, bool) override {
        // Always read-only: an import never writes to the user's document.
        const QJsonObject answer = OfficeEngine::instance().request(
            {{"op", "open"}, {"kind", "word"}, {"path", fileName}});
        // A reply without "doc" gives handle 0, which Close treats as nothing open.
        return std::make_unique<LibreOfficeDocument>(answer.value("doc").toInt());
    }
    // The engine stays for the next import; what the import left on its disk goes.
    void Quit(std::optional<int>) override { OfficeEngine::instance().finishImport(); }
};

} // namespace

std::unique_ptr<WordApplication> CreateLibreOfficeWord() {
    return std::make_unique<LibreOfficeWordApplication>();
}
