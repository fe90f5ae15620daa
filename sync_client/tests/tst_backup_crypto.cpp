/*
 * Tests BackupCrypto from outside: its PBKDF2 and AES-256-GCM primitives against known vectors,
 * the layout of the encrypted file, the passphrase length rule, the failures of decryption, and
 * that the caller's event loop keeps turning during the slow key derivation. The layout checked
 * throughout is the four-byte magic TVB1, a 16-byte salt, a 12-byte nonce, then the GCM ciphertext
 * followed by its 16-byte tag, so a file is 48 bytes longer than its UTF-8 plaintext. Encryption
 * and decryption are coroutine tasks, which these tests run to completion through awaitTask.
 */
#include "sync_client/backup_crypto.h"

#include "common/errors.h"
#include "test_support/await_task.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Turns a hex literal into raw bytes for the vectors and salts below.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Holds non-ASCII characters, so the key derivation is fed a passphrase whose UTF-8 form is
// multi-byte.
const QString passphrase = u"木栖的口令-2024"_s;

// The tests rely on a failure of the task coming out of this call as a thrown Error, which
// failureOf then catches.
QByteArray encryptNow(const QString& plaintext, const QString& pass) {
    return test::awaitTask(BackupCrypto::encrypt(plaintext, pass));
}

QString decryptNow(const QByteArray& file, const QString& pass) {
    return test::awaitTask(BackupCrypto::decrypt(file, pass));
}

// Runs f and returns "<kind>: <message>" of the tavrin::Error it throws, or "no error".
template <typename F> QString failureOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    return u"no error"_s;
}

// A file assembled from the primitives, independently of BackupCrypto::encrypt.
QByteArray assembleFile(const QByteArray& plaintext, const QString& pass, const QByteArray& salt,
                        const QByteArray& nonce) {
    // Uses 200000 iterations and a 32-byte key, the parameters that fileLayout checks encrypt
    // against; the magic, salt and nonce are then concatenated ahead of the sealed bytes, with no
    // length fields between them.
    const QByteArray key = BackupCrypto::pbkdf2HmacSha256(pass.toUtf8(), salt, 200000, 32);
    return QByteArray("TVB1") + salt + nonce + BackupCrypto::aes256GcmSeal(key, nonce, plaintext);
}

// A small document shaped like a backup, with non-ASCII text, used wherever a realistic plaintext
// is needed.
const QString jsonDocument = uR"({
  "format": "tavrin-backup",
  "version": 1,
  "accounts": [
    {
      "id": "wechat",
      "name": "微信"
    }
  ]
})"_s;

} // namespace

class TestBackupCrypto : public QObject {
    Q_OBJECT
private slots:
    // RFC 7914 (scrypt), section 11: "Test Vectors for PBKDF2 with HMAC-SHA-256".
    void pbkdf2MatchesRfc7914_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("passwd/salt/1") << QByteArray("passwd") << QByteArray("salt") << 1
                                       << hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("Password/NaCl/80000") << QByteArray("Password") << QByteArray("NaCl") << 80000
                                             << hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                                    "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    }
    void pbkdf2MatchesRfc7914() {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        // Asks for 64 bytes, twice the SHA-256 output size, so the second output block of the
        // derivation is checked too.
        QCOMPARE(BackupCrypto::pbkdf2HmacSha256(password, salt, iterations, 64).toHex(), expected.toHex());
    }

    // The AES-256 cases (13 to 16) of McGrew and Viega, "The Galois/Counter Mode of Operation (GCM)",
    // the test vectors that NIST's GCM validation (CAVP) builds on.
    void gcmMatchesNistVectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QByteArray>("aad");
        QTest::addColumn<QByteArray>("ciphertext");
        QTest::addColumn<QByteArray>("tag");
        const QByteArray zeroKey(32, '\0');
        const QByteArray zeroNonce(12, '\0');
        const QByteArray key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
        const QByteArray nonce = hex("cafebabefacedbaddecaf888");
        // plain64 and cipher64 are 64 bytes, four AES blocks; case 16 takes their first 60 bytes,
        // so its last block is 60 − 48 = 12 bytes long.
        const QByteArray plain64 = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
        const QByteArray cipher64 = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                        "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
        QTest::newRow("case 13: empty") << zeroKey << zeroNonce << QByteArray() << QByteArray() << QByteArray()
                                        << hex("530f8afbc74536b9a963b4f1c4cb738b");
        QTest::newRow("case 14: one zero block")
            << zeroKey << zeroNonce << QByteArray(16, '\0') << QByteArray() << hex("cea7403d4d606b6e074ec5d3baf39d18")
            << hex("d0d1c8a799996bf0265b98b5d48ab919");
        QTest::newRow("case 15: four blocks")
            << key << nonce << plain64 << QByteArray() << cipher64 << hex("b094dac5d93471bdec1a502270e3cc6c");
        QTest::newRow("case 16: partial block with aad")
            << key << nonce << plain64.left(60) << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2") << cipher64.left(60)
            << hex("76fc6ece0f4e1768cddf8853bb2d551b");
    }
    void gcmMatchesNistVectors() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, plaintext);
        QFETCH(QByteArray, aad);
        QFETCH(QByteArray, ciphertext);
        QFETCH(QByteArray, tag);
        const QByteArray sealed = BackupCrypto::aes256GcmSeal(key, nonce, plaintext, aad);
        // Sealing appends the tag to the ciphertext, so the sealed bytes must equal the ciphertext
        // followed by the tag; in case 13 the plaintext is empty and the sealed bytes are just the
        // 16-byte tag.
        QCOMPARE(sealed.toHex(), QByteArray(ciphertext + tag).toHex());
        const std::optional<QByteArray> opened = BackupCrypto::aes256GcmOpen(key, nonce, sealed, aad);
        QVERIFY(opened.has_value());
        QCOMPARE(opened->toHex(), plaintext.toHex());

        QByteArray badTag = sealed;
        // Flipping the lowest bit of the final byte damages only the tag; opening must then give
        // none rather than any plaintext.
        badTag[badTag.size() - 1] = char(badTag.back() ^ 0x01);
        QVERIFY(!BackupCrypto::aes256GcmOpen(key, nonce, badTag, aad).has_value());
        // Dropping the last byte of the associated data must also fail authentication; rows
        // without associated data skip this step, since there is nothing to cut.
        if (!aad.isEmpty()) {
            QVERIFY(!BackupCrypto::aes256GcmOpen(key, nonce, sealed, aad.left(aad.size() - 1)).has_value());
        }
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("plaintext");
        QTest::newRow("empty") << QString();
        QTest::newRow("backup document") << jsonDocument;
        // A leading U+FEFF must come back unchanged after decryption rather than being dropped as
        // a byte-order mark.
        QTest::newRow("leading byte-order mark kept") << u"\ufeff{}"_s;
        QString big;
        // 20000 entries make a plaintext of hundreds of kilobytes, so more than a few cipher
        // blocks are exercised.
        for (int i = 0; i < 20000; ++i) {
            big += u"{\"merchant\":\"便利店\",\"amount_minor\":"_s + QString::number(i) + u"},"_s;
        }
        QTest::newRow("large") << big;
    }
    void roundTrip() {
        QFETCH(QString, plaintext);
        const QByteArray file = encryptNow(plaintext, passphrase);
        // The size is measured in UTF-8 bytes rather than QString length, since each Chinese
        // character in the plaintext takes three bytes.
        QCOMPARE(file.size(), 48 + plaintext.toUtf8().size());
        QVERIFY(file.startsWith("TVB1"));
        // The plaintext must not appear in the file; the empty row is exempt, because every byte
        // array contains the empty one.
        QVERIFY(!file.contains(plaintext.toUtf8()) || plaintext.isEmpty());
        QCOMPARE(decryptNow(file, passphrase), plaintext);
    }

    // The layout and the key derivation, checked from outside: a file assembled by hand decrypts, and a file
    // made by encrypt opens with a key derived from its own salt with 200000 iterations.
    void fileLayout() {
        const QByteArray salt = hex("000102030405060708090a0b0c0d0e0f");
        const QByteArray nonce = hex("f0f1f2f3f4f5f6f7f8f9fafb");
        // decrypt does not check the passphrase's length.
        const QByteArray assembled = assembleFile(jsonDocument.toUtf8(), u"abc"_s, salt, nonce);
        QCOMPARE(decryptNow(assembled, u"abc"_s), jsonDocument);

        const QByteArray file = encryptNow(jsonDocument, passphrase);
        // The offsets follow the layout: the salt at bytes 4 to 19, the nonce at 20 to 31, and the
        // sealed bytes from 32 to the end.
        const QByteArray fileSalt = file.mid(4, 16);
        const QByteArray fileNonce = file.mid(20, 12);
        const QByteArray key = BackupCrypto::pbkdf2HmacSha256(passphrase.toUtf8(), fileSalt, 200000, 32);
        // derive must equal PBKDF2 over the passphrase's UTF-8 bytes with the file's own salt, so
        // the key of one passphrase differs from file to file.
        QCOMPARE(BackupCrypto::derive(passphrase, fileSalt).toHex(), key.toHex());
        const std::optional<QByteArray> opened = BackupCrypto::aes256GcmOpen(key, fileNonce, file.mid(32));
        QVERIFY(opened.has_value());
        QCOMPARE(QString::fromUtf8(*opened), jsonDocument);
    }

    void freshSaltAndNonce() {
        const QByteArray a = encryptNow(jsonDocument, passphrase);
        const QByteArray b = encryptNow(jsonDocument, passphrase);
        // Two encryptions of the same text with the same passphrase must differ in salt, nonce and
        // sealed bytes, so equal inputs never give the same file.
        QVERIFY(a.mid(4, 16) != b.mid(4, 16));
        QVERIFY(a.mid(20, 12) != b.mid(20, 12));
        QVERIFY(a.mid(32) != b.mid(32));
    }

    void passphraseLength_data() {
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("accepted");
        // Length counts UTF-16 code units: five Chinese characters are refused even though their
        // UTF-8 form is 15 bytes, and an emoji counts as two units.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("five letters") << u"abcde"_s << false;
        QTest::newRow("five Chinese") << u"木栖记账本"_s << false;
        QTest::newRow("six letters") << u"abcdef"_s << true;
        QTest::newRow("six Chinese") << u"木栖记账本子"_s << true;
        // An emoji is two UTF-16 code units.
        QTest::newRow("five units with emoji") << u"ab😀c"_s << false;
        QTest::newRow("six units with emoji") << u"abc😀d"_s << true;
    }
    void passphraseLength() {
        QFETCH(QString, pass);
        QFETCH(bool, accepted);
        // The plaintext plays no part here; only whether encrypt throws, and with which text, is
        // checked.
        const QString failure = failureOf([&] { encryptNow(u"{}"_s, pass); });
        if (accepted) {
            QCOMPARE(failure, u"no error"_s);
        } else {
            // The text form of an ArgumentError starts with its kind name, followed by the
            // message.
            QCOMPARE(failure, u"ArgumentError: "_s + BackupCrypto::PassphraseTooShortMessage);
            QCOMPARE(BackupCrypto::PassphraseTooShortMessage, u"passphrase too short"_s);
        }
    }

    void decryptFailures_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("message");
        const QByteArray good = encryptNow(jsonDocument, passphrase);
        const QString notBackup = BackupCrypto::NotABackupMessage;
        const QString wrong = BackupCrypto::WrongPassphraseMessage;
        auto flipped = [&](qsizetype at) {
            QByteArray b = good;
            b[at] = char(b[at] ^ 0x01);
            return b;
        };
        QTest::newRow("wrong passphrase") << good << u"木栖的口令-2025"_s << wrong;
        // A changed salt gives a different key, and the other changes fail the tag check, so all
        // of them show the wrong-passphrase message and cannot be told apart from a wrong
        // passphrase. Index 31 is the last byte of the nonce, and index 40 lies eight bytes into
        // the ciphertext.
        QTest::newRow("salt byte changed") << flipped(4) << passphrase << wrong;
        QTest::newRow("nonce byte changed") << flipped(31) << passphrase << wrong;
        QTest::newRow("ciphertext byte changed") << flipped(40) << passphrase << wrong;
        QTest::newRow("tag byte changed") << flipped(good.size() - 1) << passphrase << wrong;
        // Changing the length either way, by cutting or appending bytes, also ends in the
        // wrong-passphrase message rather than the not-a-backup one.
        QTest::newRow("last byte cut") << good.left(good.size() - 1) << passphrase << wrong;
        QTest::newRow("bytes appended") << QByteArray(good + "x") << passphrase << wrong;
        // Files shorter than 48 bytes, or not starting with exactly TVB1, are not a backup; the
        // lower-case row shows that the magic is compared case-sensitively.
        QTest::newRow("47 bytes") << good.left(47) << passphrase << notBackup;
        QTest::newRow("empty") << QByteArray() << passphrase << notBackup;
        QTest::newRow("other magic") << QByteArray(QByteArray("TVB2") + good.mid(4)) << passphrase << notBackup;
        QTest::newRow("lower-case magic") << QByteArray(QByteArray("tvb1") + good.mid(4)) << passphrase << notBackup;
        // An unencrypted export is recognised as not a backup rather than taken for a file opened
        // with a wrong passphrase.
        QTest::newRow("plain JSON") << jsonDocument.toUtf8() << passphrase << notBackup;
    }
    void decryptFailures() {
        QFETCH(QByteArray, file);
        QFETCH(QString, pass);
        QFETCH(QString, message);
        // Every decryption failure carries the kind name FormatException in its text form.
        QCOMPARE(failureOf([&] { decryptNow(file, pass); }), u"FormatException: "_s + message);
    }

    void errorTexts() {
        QCOMPARE(BackupCrypto::NotABackupMessage, u"不是木栖加密备份"_s);
        QCOMPARE(BackupCrypto::WrongPassphraseMessage, u"口令不对或备份已损坏"_s);
    }

    // The 48-byte minimum is the empty plaintext's file: it decrypts.
    void shortestFile() {
        const QByteArray file = encryptNow(QString(), passphrase);
        QCOMPARE(file.size(), 48);
        QCOMPARE(decryptNow(file, passphrase), QString());
    }

    void plaintextMustBeUtf8_data() {
        QTest::addColumn<QByteArray>("plaintext");
        // Each row seals bytes that are not valid UTF-8 under a correct key, so authentication
        // passes and decryption must fail on the text check: a lone invalid byte, a three-byte
        // character cut after two bytes, and a surrogate encoded as UTF-8.
        QTest::newRow("invalid byte") << QByteArray("{\"a\":\"\xff\"}");
        QTest::newRow("cut multi-byte sequence at the end") << QByteArray("{}\xe6\x9c");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
    }
    void plaintextMustBeUtf8() {
        QFETCH(QByteArray, plaintext);
        // A fixed salt and nonce are enough here, since only the check of the decrypted text is
        // under test.
        const QByteArray file = assembleFile(plaintext, passphrase, QByteArray(16, 'S'), QByteArray(12, 'N'));
        QCOMPARE(failureOf([&] { decryptNow(file, passphrase); }),
                 u"FormatException: "_s + BackupCrypto::PlaintextNotUtf8Message);
    }

    // Key derivation takes a noticeable time; the calling thread's event loop keeps turning meanwhile.
    void eventLoopKeepsRunning() {
        // A 2 ms timer counts ticks; any tick that happens while encrypt is awaited shows that the
        // event loop ran during it.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(2);
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        const QByteArray file = encryptNow(jsonDocument, passphrase);
        const qint64 encryptMs = clock.elapsed();
        const int encryptTicks = ticks;
        QCOMPARE(decryptNow(file, passphrase), jsonDocument);
        timer.stop();
        // The 10 ms floor ensures there was time for at least one tick; without it, a zero tick
        // count could only mean the work finished too fast.
        QVERIFY2(encryptMs >= 10, "derivation was expected to take a while");
        QVERIFY2(encryptTicks > 0, "the event loop was blocked during encryption");
        // The tick count must rise again during decryption, which must not block the loop either.
        QVERIFY2(ticks > encryptTicks, "the event loop was blocked during decryption");
    }
};

// Runs the tests without a GUI application object; the event loop that the coroutine tasks and the
// timer need still exists.
QTEST_GUILESS_MAIN(TestBackupCrypto)
#include "tst_backup_crypto.moc"
