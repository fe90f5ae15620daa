/*
 * Probes a ChatProvider with three calls in turn and records the results in a Capabilities value,
 * which toJson turns into plain JSON. The first call, plain chat, must succeed before the others
 * run, and its ProviderException becomes the result's error. The second call sends an 8x8 red PNG
 * built here byte by byte, with CRC-32 chunk checksums and a zlib stream taken from qCompress, and
 * matches the reply against a colour pattern. The third call asks for a JSON object and checks its
 * amount.
 */
#include "providers/capability_probe.h"

#include "common/async.h"
#include "common/regex.h"
#include "common/text.h"
#include "providers/provider_tools.h"

#include <QtEndian>

namespace tavrin {

namespace {

// Bitwise CRC-32, which closes each PNG chunk. The mask 0u - (crc & 1u) is all ones when the low
// bit is set and zero otherwise, so the polynomial is applied without a branch. Empty input gives
// 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray& out, quint32 value) {
    char buf[4];
    qToBigEndian(value, buf);
    out.append(buf, 4);
}

// Writes one PNG chunk: the 4-byte big-endian length of data alone, the 4-letter type, the data,
// then the CRC of type plus data, which leaves out the length. The empty IEND chunk is therefore
// 12 bytes.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    appendBigEndian(png, static_cast<quint32>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

// Only a numeric amount equal to 28 counts. {"amount": 28} and {"amount": 28.0} pass, while
// {"amount": "28"} or no object do not.
bool amountIs28(const std::optional<Json>& object) {
    if (!object) {
        return false;
    }
    const auto amount = object->find("amount");
    return amount != object->end() && amount->is_number() && amount->get<double>() == 28.0;
}

// The answer to the picture names its colour.
TAVRIN_PATTERN(redAnswerRe, kProbeVisionPattern, QRegularExpression::CaseInsensitiveOption)

} // namespace

Json Capabilities::toJson() const {
    Json json = Json::object();
    json["chat"] = chat;
    json["json_output"] = jsonOutput;
    json["vision"] = vision ? Json(*vision) : Json(nullptr);
    // duration_cast truncates, so a latency of 1999 µs is reported as 1.
    json["latency_ms"] =
        latency ? Json(std::chrono::duration_cast<std::chrono::milliseconds>(*latency).count()) : Json(nullptr);
    json["error"] = jsonOrNull(error);
    return json;
}

QByteArray CapabilityProbe::redPng() {
    constexpr int kSide = 8;
    QByteArray header;
    appendBigEndian(header, kSide);
    appendBigEndian(header, kSide);
    header.append(char(8)); // bits per sample
    header.append(char(2)); // truecolour RGB
    header.append(char(0)); // deflate
    header.append(char(0)); // adaptive filtering
    header.append(char(0)); // no interlace
    QByteArray rows;
    // Each scanline is a filter byte plus 8 RGB triples of 0xFF,0,0, so rows holds 8 × 25 = 200
    // bytes.
    for (int y = 0; y < kSide; ++y) {
        rows.append(char(0)); // filter: none
        for (int x = 0; x < kSide; ++x) {
            rows.append(char(0xFF));
            rows.append(char(0));
            rows.append(char(0));
        }
    }
    // qCompress puts the uncompressed length before the zlib stream; PNG wants the stream alone.
    const QByteArray zlib = qCompress(rows).mid(4);
    QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

QCoro::Task<Capabilities> CapabilityProbe::run(ChatProvider& provider) {
    Capabilities caps;
    ChatResult first;
    std::optional<QString> failure;
    try {
        // Only ProviderException is caught here; any other exception from the first call leaves
        // run without a result.
        first = co_await provider.complete(kProbeChatSystem, kProbeChatUser, kProbeCallLimit);
    } catch (const ProviderException& e) {
        failure = e.toString();
    }
    if (failure) {
        caps.error = failure;
        co_return caps;
    }
    // A reply made only of whitespace counts as no chat.
    caps.chat = !trimmed(first.content).isEmpty();
    caps.latency = first.latency;

    // Set before the attempt, so once the first call has succeeded, vision is reported as true or
    // false and never as none.
    caps.vision = false;
    try {
        QList<ImageInput> images;
        images.append(ImageInput{redPng(), kProbeImageMediaType});
        const ChatResult seen =
            co_await provider.completeWithImages(images, kProbeVisionSystem, kProbeVisionUser, kProbeCallLimit);
        // The case-insensitive pattern is searched anywhere in the reply, so a whole sentence that
        // names the colour also counts.
        caps.vision = redAnswerRe().match(seen.content).hasMatch();
    } catch (const ObjectGone&) {
        throw; // the provider went: it must not be asked again
    } catch (...) {
        caps.vision = false;
    }

    try {
        const ChatResult extracted =
            co_await provider.complete(kProbeJsonSystem, kProbeJsonUser, kProbeCallLimit, true);
        caps.jsonOutput = amountIs28(extractJsonObject(extracted.content));
    } catch (const ObjectGone&) {
        throw;
    } catch (...) {
        caps.jsonOutput = false;
    }
    co_return caps;
}

} // namespace tavrin
