#include "ledger_core/models/ulid.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <array>

namespace tavrin {

namespace {

// The operating system's secure source (getrandom or /dev/urandom), shared by the whole process.
QRandomGenerator& secureRandom() {
    return *QRandomGenerator::system();
}

} // namespace

QString Ulid::next() {
    return at(QDateTime::currentMSecsSinceEpoch());
}

QString Ulid::at(qint64 epochMillis) {
    const char* const digits = alphabet();
    QString id(26, u'0');
    // Ten characters of the time, most significant first: the low 50 bits of the milliseconds.
    quint64 t = static_cast<quint64>(epochMillis);
    for (int i = 9; i >= 0; --i) {
        id[i] = QLatin1Char(digits[t & 31U]);
        t >>= 5;
    }
    // Sixteen random characters, one random byte each reduced modulo 32.
    std::array<quint32, 4> words{};
    secureRandom().fillRange(words.data(), static_cast<qsizetype>(words.size()));
    for (int i = 0; i < 16; ++i) {
        const quint32 byte = (words[static_cast<size_t>(i / 4)] >> (8 * (i % 4))) & 0xFFU;
        id[10 + i] = QLatin1Char(digits[byte % 32U]);
    }
    return id;
}

} // namespace tavrin
