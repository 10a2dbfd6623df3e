// Encryption of the exported PDF through qpdf.
#include "output/uPDFEncrypt.h"

#include <memory>
#include <stdexcept>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QSaveFile>

#include "common/SecureText.h"

// Turns a finished PDF held in memory into an encrypted one and writes it to disk. PDFEncrypt
// copies the pages of the plain document into an empty one, gives that its own information
// dictionary and has qpdf encrypt it into a memory buffer. PDFEncryptToFile runs this step before
// it opens the target, so a PDF that cannot be read or encrypted never gets as far as the file.
QByteArray PDFEncrypt(const QByteArray& plain, const TSecureText& password, const TPDFInfo& info)
{
    // The password is handed over as a NUL-terminated UTF-8 text (the buffer keeps a zero byte behind it).
    const char* secret = password.View().data();
    try {
        QPDF source;
        source.setSuppressWarnings(true);
        // qpdf works on the caller's bytes without copying them, so plain must stay unchanged
        // until the writer has finished.
        source.processMemoryFile("export", plain.constData(), static_cast<std::size_t>(plain.size()));
        QPDF target;
        target.setSuppressWarnings(true);
        target.emptyPDF();
        QPDFPageDocumentHelper pages(target);
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(source).getAllPages()) {
            // False appends the page at the end, which keeps the page order. The copied pages can
            // still draw their content from source, so source has to live until write() is done.
            pages.addPage(page, false);
        }
        QPDFObjectHandle infoDict = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
        infoDict.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(info.sAuthor.toStdString()));
        infoDict.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(info.sCreator.toStdString()));
        // Only pages were copied, so the plain document's own information entries do not reach the
        // result; author and creator come from info alone.
        target.getTrailer().replaceKey("/Info", infoDict);

        QPDFWriter writer(target);
        writer.setOutputMemory();
        // The single true among the permission flags allows extraction, and the last argument
        // encrypts the metadata as well.
        writer.setR6EncryptionParameters(secret, secret, false, true, false, false, false, false, qpdf_r3p_none,
                                         true);
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        // This constructor copies the bytes, which is needed because the buffer is released on
        // return.
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), static_cast<qsizetype>(out->getSize()));
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        // Other standard exceptions, such as a logic error, are converted so that callers need to
        // catch only one type.
        throw std::runtime_error(e.what());
    }
}

void PDFEncryptToFile(const QByteArray& plain, const TSecureText& password, const TPDFInfo& info,
                      const QString& path)
{
    if (path.trimmed().isEmpty()) {
        throw std::runtime_error("No file name for the PDF file");
    }
    const QByteArray encrypted = PDFEncrypt(plain, password, info);
    QSaveFile file(path);
    // The order matters: commit() runs only after the whole length was written. If an earlier step
    // fails, QSaveFile discards its temporary file when it goes out of scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(encrypted) != encrypted.size() || !file.commit()) {
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    }
}
