#pragma once

#include "common/errors.h"

namespace tavrin {

// A failure reported by SQLite: its extended result code and its message.
class DatabaseException : public Error {
public:
    DatabaseException(int code, QString message) : Error(std::move(message)), m_code(code) {}
    // The extended result code (SQLITE_CONSTRAINT_PRIMARYKEY, SQLITE_BUSY, ...).
    int code() const noexcept { return m_code; }
    // The primary result code: the low byte of the extended one.
    int primaryCode() const noexcept { return m_code & 0xff; }
    QString kindName() const override { return QStringLiteral("DatabaseException"); }

private:
    int m_code;
};

} // namespace tavrin
