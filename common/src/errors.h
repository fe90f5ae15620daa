#pragma once

#include <QString>

#include <exception>

namespace tavrin {

// Base of every failure the system throws. Carries the message; toString() is the text form:
// the kind's name, ": " and the message.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    virtual QString kindName() const { return QStringLiteral("Error"); }
    virtual QString toString() const { return kindName() + QStringLiteral(": ") + m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Text that is not what it should be (money text, a date-time, a file that is not a ledger).
class FormatError : public Error {
public:
    using Error::Error;
    QString kindName() const override { return QStringLiteral("FormatException"); }
};

// An argument outside what the callee accepts (unknown currency, currency mismatch, unknown stored name).
class ArgumentError : public Error {
public:
    explicit ArgumentError(QString message, QString name = {}, QString value = {})
        : Error(std::move(message)), m_name(std::move(name)), m_value(std::move(value)) {}
    const QString& name() const noexcept { return m_name; }
    const QString& value() const noexcept { return m_value; }
    QString kindName() const override { return QStringLiteral("ArgumentError"); }

private:
    QString m_name;
    QString m_value;
};

// A value of the wrong kind (a text where a number was expected, JSON of the wrong shape).
class TypeError : public Error {
public:
    using Error::Error;
    QString kindName() const override { return QStringLiteral("TypeError"); }
};

// An operation asked of an object in a state that does not allow it ("no element").
class StateError : public Error {
public:
    using Error::Error;
    QString kindName() const override { return QStringLiteral("StateError"); }
};

} // namespace tavrin
