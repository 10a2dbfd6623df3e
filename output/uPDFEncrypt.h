// Encryption of the exported PDF: every page of the unencrypted document copied into a new one that
// opens only with the user's master password.
#pragma once

#include <QByteArray>
#include <QString>

class TSecureText;

// Document information of the encrypted file.
struct TPDFInfo
{
    QString sAuthor;  // the user's name
    QString sCreator; // the program's name
};

// AES-256 (revision 6) with user and owner password both the password; of the permissions only copying
// and extracting content. Throws std::runtime_error (also for a PDF that cannot be read) with the PDF
// library's message.
[[nodiscard]] QByteArray PDFEncrypt(const QByteArray& plain, const TSecureText& password, const TPDFInfo& info);

// PDFEncrypt, written to a temporary file beside path and renamed to path once it is complete: a failure
// leaves the file at path as it was. Throws std::runtime_error.
void PDFEncryptToFile(const QByteArray& plain, const TSecureText& password, const TPDFInfo& info,
                      const QString& path);
