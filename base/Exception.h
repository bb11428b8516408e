#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

// The program's general exception. Every exception class of Siteherd derives from it and carries
// nothing but its message, which is what the error boxes show.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
