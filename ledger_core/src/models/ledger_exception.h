/*
 * The ledger's exception kinds: each class derives from LedgerException, builds its message from
 * its arguments in the constructor, and overrides kindName so toString can report which kind was
 * thrown.
 */
#pragma once

#include "common/errors.h"

#include <QStringList>

namespace tavrin {

// Failures of the ledger's operations. Never thrown itself; toString() gives "<KindName>: <message>".
class LedgerException : public Error {
public:
    using Error::Error;
};

// "<entity> not found: <id>"
class NotFoundException : public LedgerException {
public:
    NotFoundException(const QString& entity, const QString& id) : LedgerException(entity + u" not found: " + id) {}
    QString kindName() const override { return QStringLiteral("NotFoundException"); }
};

class InvalidStateException : public LedgerException {
public:
    using LedgerException::LedgerException;
    QString kindName() const override { return QStringLiteral("InvalidStateException"); }
};

// "<field>: <message>"
class ValidationException : public LedgerException {
public:
    // The field is kept apart from the message so a caller can tell which input failed without
    // parsing the text.
    ValidationException(QString field, const QString& message)
        : LedgerException(field + u": " + message), m_field(std::move(field)) {}
    const QString& field() const noexcept { return m_field; }
    QString kindName() const override { return QStringLiteral("ValidationException"); }

private:
    QString m_field;
};

// "missing fields: a, b"
class MissingFieldsException : public LedgerException {
public:
    // The names are joined with ", "; an empty list gives "missing fields: ".
    explicit MissingFieldsException(const QStringList& fields)
        : LedgerException(u"missing fields: " + fields.join(u", ")) {}
    QString kindName() const override { return QStringLiteral("MissingFieldsException"); }
};

} // namespace tavrin
