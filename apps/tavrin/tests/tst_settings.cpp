/*
 * Tests the settings layer, in which a PlatformSettingsStore writes plain preferences to an INI
 * file at a given path and secrets to a separate secret store. Each test builds a fresh store over
 * its own path inside one temporary folder, with a MemorySecretStore standing in for the
 * platform's secure store. It then runs the asynchronous load or save to completion with awaitTask
 * and inspects the Settings value, the raw file or the secret entries. Data-driven slots cover
 * stored values that fail to parse, the provider configuration derived from settings, and secret
 * reads or writes that fail partway. Other slots cover copyWith's merge rule, mode names, a store
 * destroyed while it waits, and a preferences path that cannot be written.
 */
#include "tavrin/secret_store.h"
#include "tavrin/settings.h"
#include "tavrin/settings_store.h"
#include "test_support/await_task.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// Wraps the C string in a QByteArray for parseJson, so tests can write template and persona
// objects inline.
Json obj(const char* text) {
    return parseJson(QByteArray(text));
}

} // namespace

// Every slot takes a distinct INI path from newPath, so no test reads preferences another test
// left behind; m_dir keeps all those files for the life of the test object.
class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Pre-incremented in newPath, so the first path is prefs-1.ini, the second prefs-2.ini, and so
    // on.
    int m_file = 0;

    // A fresh INI path for each test.
    QString newPath() { return m_dir.filePath(u"prefs-%1.ini"_s.arg(++m_file)); }

    // Writes raw preference values, as another program version might have left them.
    void writeRaw(const QString& path, const QList<std::pair<QString, QVariant>>& values) {
        // Goes straight through QSettings in INI format, bypassing PlatformSettingsStore, so tests
        // can plant values the store itself would never write.
        QSettings prefs(path, QSettings::IniFormat);
        for (const auto& [key, value] : values) {
            prefs.setValue(key, value);
        }
        // Flushes to disk before the store opens the same path; otherwise the store could read a
        // file that lacks the planted values.
        prefs.sync();
    }

private slots:
    // No file exists yet at a new path, so load must fall back to defaultSettings exactly.
    void firstStartGivesTheDefaults() {
        MemorySecretStore secrets;
        PlatformSettingsStore store(newPath(), secrets);
        const Settings loaded = awaitTask(store.load());
        // The equality check alone would follow any change to defaultSettings; the checks below
        // pin the individual default values as well.
        QVERIFY(loaded == defaultSettings());
        QCOMPARE(automationModeName(loaded.automationMode), u"confirm"_s);
        QVERIFY(loaded.redact);
        QCOMPARE(loaded.personaId, u"minimalist"_s);
        QCOMPARE(loaded.providerType, u"openai"_s);
        QCOMPARE(loaded.themeId, u"glass"_s);
        // Optional fields start unset rather than as empty text, and the template list starts
        // empty.
        QVERIFY(!loaded.baseUrl && !loaded.apiKey && loaded.userTemplates.isEmpty() && !loaded.customPersona);
    }

    // Round trip with every field set away from its default, using non-ASCII text and commas and
    // escaped quotes inside JSON, so INI quoting and encoding are exercised.
    void saveThenLoadKeepsEveryField() {
        MemorySecretStore secrets;
        const QString path = newPath();
        PlatformSettingsStore store(path, secrets);
        // In the template's text_re, the C++ literal spells four backslashes, the JSON text holds
        // two, and the parsed string holds the single regex escape for a digit.
        const Settings value = defaultSettings().copyWith({
            .apiKey = u"sk-秘密"_s,
            .assistantName = u"小栖"_s,
            .automationMode = AutomationMode::smart,
            .backupPassphrase = u"correct horse"_s,
            .baseUrl = u"https://api.example.com/v1"_s,
            .customPersona = obj("{\"id\":\"mine\",\"name\":\"我的, \\\"人格\\\"\"}"),
            .localOnly = true,
            .model = u"gpt-4o-mini"_s,
            .notificationsWanted = true,
            .personaId = u"mine"_s,
            .providerType = u"anthropic"_s,
            .redact = false,
            .syncToken = u"tok"_s,
            .syncUrl = u"https://sync.example.com/"_s,
            .themeId = u"paper"_s,
            .transcribeModel = u"whisper-1"_s,
            .userTemplates = QList<Json>{obj("{\"id\":\"t1\",\"text_re\":\"支付(?<amount>[\\\\d.]+)元, ok\"}")},
            .visionModel = u"gpt-4o"_s,
        });
        awaitTask(store.save(value));

        // A second store over the same path and the same secret store, so nothing cached in the
        // first store can hide a value that was never written.
        PlatformSettingsStore again(path, secrets);
        const Settings loaded = awaitTask(again.load());
        QVERIFY(loaded == value);
        // Compares the serialised text of the template as well, not only value equality.
        QCOMPARE(dumpJson(loaded.userTemplates.first()), dumpJson(value.userTemplates.first()));
        // Secrets never reach the preferences file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ini = file.readAll();
        // These checks search the raw INI bytes for secret text.
        QVERIFY(!ini.contains("sk-"));
        QVERIFY(!ini.contains("correct horse"));
        // "tok" is searched with a trailing newline, that is, as a whole value at the end of an
        // INI line, because the bare letters could occur inside other text in the file.
        QVERIFY(!ini.contains("tok\n"));
        // The API key went to the secret store under its SecretKey name instead.
        QCOMPARE(secrets.entries().value(SecretKey::apiKey), u"sk-秘密"_s);
    }

    // A default value has baseUrl, model and syncUrl unset, yet they load as empty text, so the
    // loaded value differs from the saved one here.
    void optionalTextsReadBackAsStored() {
        MemorySecretStore secrets;
        const QString path = newPath();
        PlatformSettingsStore store(path, secrets);
        // none saved: base URL reads back as the empty text, assistant name and transcription model as none.
        awaitTask(store.save(defaultSettings().copyWith({.assistantName = u""_s, .transcribeModel = u""_s})));
        const Settings loaded = awaitTask(store.load());
        // baseUrl was unset in what was saved (defaults leave it unset) and still reads back as
        // empty text.
        QCOMPARE(loaded.baseUrl, std::optional<QString>(u""_s));
        QCOMPARE(loaded.model, std::optional<QString>(u""_s));
        QCOMPARE(loaded.syncUrl, std::optional<QString>(u""_s));
        // The two fields saved as empty text load as unset instead.
        QVERIFY(!loaded.assistantName);
        QVERIFY(!loaded.transcribeModel);
        // With an empty base URL and an empty model, no provider configuration can be formed.
        QVERIFY(!loaded.providerConfig());
    }

    // Each row plants one key with raw text, then gives the expected template count, whether a
    // persona is present, and the automation mode.
    void storedValuesThatDoNotRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("templates");
        QTest::addColumn<bool>("hasPersona");
        QTest::addColumn<AutomationMode>("mode");

        // Mode names are matched case-sensitively: "Smart" is unknown and the mode stays at the
        // default, confirm.
        QTest::newRow("unknown mode") << PrefKey::automationMode << u"Smart"_s << 0 << false << AutomationMode::confirm;
        QTest::newRow("known mode") << PrefKey::automationMode << u"silent"_s << 0 << false << AutomationMode::silent;
        // A single non-object element discards the whole list, including the valid object before
        // it.
        QTest::newRow("templates: object then number")
            << PrefKey::userTemplates << u"[{\"id\":\"a\"},3]"_s << 0 << false << AutomationMode::confirm;
        QTest::newRow("templates: an object, not a list")
            << PrefKey::userTemplates << u"{\"id\":\"a\"}"_s << 0 << false << AutomationMode::confirm;
        QTest::newRow("templates: not JSON")
            << PrefKey::userTemplates << u"[{"_s << 0 << false << AutomationMode::confirm;
        QTest::newRow("templates: two objects")
            << PrefKey::userTemplates << u"[{\"id\":\"a\"},{\"id\":\"b\"}]"_s << 2 << false << AutomationMode::confirm;
        // A persona must be a JSON object; a list is dropped just as text that is not JSON is.
        QTest::newRow("persona: a list") << PrefKey::customPersona << u"[1,2]"_s << 0 << false
                                         << AutomationMode::confirm;
        QTest::newRow("persona: not JSON")
            << PrefKey::customPersona << u"{\"id\""_s << 0 << false << AutomationMode::confirm;
        QTest::newRow("persona: an object")
            << PrefKey::customPersona << u"{\"id\":\"x\"}"_s << 0 << true << AutomationMode::confirm;
    }

    // Only the planted key exists in the file, so every other field keeps its default and the
    // three checks isolate that key's parsing.
    void storedValuesThatDoNotRead() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, templates);
        QFETCH(bool, hasPersona);
        QFETCH(AutomationMode, mode);
        const QString path = newPath();
        writeRaw(path, {{key, stored}});
        MemorySecretStore secrets;
        PlatformSettingsStore store(path, secrets);
        const Settings loaded = awaitTask(store.load());
        QCOMPARE(loaded.userTemplates.size(), templates);
        QCOMPARE(loaded.customPersona.has_value(), hasPersona);
        QCOMPARE(automationModeName(loaded.automationMode), automationModeName(mode));
    }

    // Saving empty text for a secret deletes its entry from the secret store, and a later load
    // gives it unset rather than empty.
    void emptySecretIsDeleted() {
        MemorySecretStore secrets;
        PlatformSettingsStore store(newPath(), secrets);
        const Settings configured =
            defaultSettings().copyWith({.syncToken = u"tok"_s, .syncUrl = u"https://sync.example.com"_s});
        awaitTask(store.save(configured));
        // syncConfigured holds here with both a sync URL and a token set.
        QVERIFY(configured.syncConfigured());
        QVERIFY(secrets.entries().contains(SecretKey::syncToken));

        const Settings cleared = configured.copyWith({.syncToken = u""_s});
        awaitTask(store.save(cleared));
        QVERIFY(!secrets.entries().contains(SecretKey::syncToken));
        // An empty token alone is enough to make sync count as unconfigured.
        QVERIFY(!cleared.syncConfigured());
        QVERIFY(!awaitTask(store.load()).syncToken);
    }

    // In copyWith, std::nullopt means "keep the current value", so a field is cleared by passing
    // empty text, and fields not named are left as they were.
    void copyWithKeepsWhatIsNotGiven() {
        const Settings base = defaultSettings().copyWith({.model = u"m1"_s});
        QCOMPARE(base.copyWith({.model = std::nullopt}).model, std::optional<QString>(u"m1"_s));
        const Settings cleared = base.copyWith({.model = u""_s});
        QCOMPARE(cleared.model, std::optional<QString>(u""_s));
        // With the model cleared to empty text, a base URL alone still gives no provider
        // configuration.
        QVERIFY(!cleared.copyWith({.baseUrl = u"http://localhost:11434/v1"_s}).providerConfig());
        QCOMPARE(base.copyWith({.redact = false}).personaId, base.personaId);
    }

    // toString prefixes the type name, automationModeName gives the bare name, and the lookup by
    // name is case-sensitive, so "Confirm" finds nothing.
    void automationModeNames() {
        QCOMPARE(toString(AutomationMode::smart), u"AutomationMode.smart"_s);
        QCOMPARE(automationModeName(AutomationMode::silent), u"silent"_s);
        QVERIFY(!automationModeFromName(u"Confirm"_s));
    }

    // Each row gives the base URL, model, provider type and localOnly, then whether a
    // configuration is expected, whether its type is anthropic, and whether reasoning is switched
    // off in the extra body.
    void providerConfig_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("providerType");
        QTest::addColumn<bool>("localOnly");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<bool>("reasoningOff");

        QTest::newRow("openai") << u"https://api.openai.com/v1"_s << u"gpt"_s << u"openai"_s << false << true << false
                                << false;
        QTest::newRow("anthropic") << u"https://api.anthropic.com/v1"_s << u"claude"_s << u"anthropic"_s << false
                                   << true << true << false;
        // The provider type text is compared case-sensitively; a configuration still results, just
        // not of the anthropic type.
        QTest::newRow("capitalised type is not anthropic")
            << u"https://api.anthropic.com/v1"_s << u"claude"_s << u"Anthropic"_s << false << true << false << false;
        // A null QString still sets the model, to empty text, which blocks the configuration.
        QTest::newRow("no model") << u"https://api.openai.com/v1"_s << QString() << u"openai"_s << false << false
                                  << false << false;
        // With localOnly set, a public host gives no configuration, while localhost in the next
        // row does.
        QTest::newRow("local only, public host")
            << u"https://api.openai.com/v1"_s << u"gpt"_s << u"openai"_s << true << false << false << false;
        QTest::newRow("local only, localhost")
            << u"http://localhost:11434/v1"_s << u"qwen"_s << u"openai"_s << true << true << false << false;
        // Only this row, on the openrouter host, expects reasoning to be disabled in extraBody.
        QTest::newRow("openrouter") << u"https://openrouter.ai/api/v1"_s << u"x/y"_s << u"openai"_s << false << true
                                    << false << true;
    }

    void providerConfig() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, model);
        QFETCH(QString, providerType);
        QFETCH(bool, localOnly);
        QFETCH(bool, expected);
        QFETCH(bool, anthropic);
        QFETCH(bool, reasoningOff);
        // visionModel is set to empty text on purpose, for the check that an empty vision model
        // stays unset in the configuration.
        const Settings settings = defaultSettings().copyWith({.apiKey = u"k"_s,
                                                              .baseUrl = baseUrl,
                                                              .localOnly = localOnly,
                                                              .model = model,
                                                              .providerType = providerType,
                                                              .visionModel = u""_s});
        const auto config = settings.providerConfig();
        QCOMPARE(config.has_value(), expected);
        if (!config) {
            return;
        }
        QCOMPARE(config->type == ProviderType::anthropic, anthropic);
        QCOMPARE(config->baseUrl, baseUrl);
        QCOMPARE(config->model, model);
        QCOMPARE(config->apiKey, std::optional<QString>(u"k"_s));
        // Every row expects the same fixed temperature of 0.2.
        QCOMPARE(config->temperature, 0.2);
        QVERIFY(!config->visionModel); // an empty vision model means the chat model
        QCOMPARE(dumpJson(config->extraBody), reasoningOff ? u"{\"reasoning\":{\"enabled\":false}}"_s : u"{}"_s);
    }

    // A secret that could not be read at start stays in the store through later saves of other settings, and is
    // written when the user gives a new value.
    void unreadSecretSurvivesLaterSaves() {
        MemorySecretStore secrets;
        // All three secrets exist before the store is created; only the read of the sync token is
        // made to fail.
        secrets.setEntry(SecretKey::apiKey, u"sk-old"_s);
        secrets.setEntry(SecretKey::syncToken, u"tok-old"_s);
        secrets.setEntry(SecretKey::backupPassphrase, u"pass-old"_s);
        secrets.failOn(MemorySecretStore::Operation::read, SecretKey::syncToken);
        PlatformSettingsStore store(newPath(), secrets);

        // Reads go in the order API key, sync token, backup passphrase, and stop at the first
        // failure.
        const Settings loaded = awaitTask(store.load());
        // Read before the failure: kept; the failing one and those after it: unset.
        QCOMPARE(loaded.apiKey, std::optional<QString>(u"sk-old"_s));
        QVERIFY(!loaded.syncToken);
        QVERIFY(!loaded.backupPassphrase);
        // The store remembers both names it could not read.
        QCOMPARE(store.unreadSecrets(), (QSet<QString>{SecretKey::syncToken, SecretKey::backupPassphrase}));

        // Failures are cleared so that the saves below can reach the store.
        secrets.clearFailures();
        // The settings hold these secrets unset, yet a save of another field must not delete them
        // from the store.
        awaitTask(store.save(loaded.copyWith({.themeId = u"paper"_s})));
        QCOMPARE(secrets.entries().value(SecretKey::syncToken), u"tok-old"_s);
        QCOMPARE(secrets.entries().value(SecretKey::backupPassphrase), u"pass-old"_s);
        // An empty text given for an unread secret does not delete it either.
        awaitTask(store.save(loaded.copyWith({.syncToken = u""_s})));
        QCOMPARE(secrets.entries().value(SecretKey::syncToken), u"tok-old"_s);

        // A non-empty value is written and takes the key out of unreadSecrets; the passphrase
        // stays unread and untouched.
        awaitTask(store.save(loaded.copyWith({.syncToken = u"tok-new"_s})));
        QCOMPARE(secrets.entries().value(SecretKey::syncToken), u"tok-new"_s);
        QCOMPARE(secrets.entries().value(SecretKey::backupPassphrase), u"pass-old"_s);
        QCOMPARE(store.unreadSecrets(), QSet<QString>{SecretKey::backupPassphrase});
        // Once written, the secret follows the settings again.
        awaitTask(store.save(loaded.copyWith({.syncToken = u""_s})));
        // Now that the token is no longer unread, empty text deletes it, as for any other secret.
        QVERIFY(!secrets.entries().contains(SecretKey::syncToken));
    }

    // Operation is carried as an int and cast back in the test body. Rows fail the write of the
    // first key, the write of the second, and the removal of the third.
    void failedSecretWriteIsReported_data() {
        QTest::addColumn<QString>("failingKey");
        QTest::addColumn<int>("operation");
        QTest::newRow("write of the first") << SecretKey::apiKey << int(MemorySecretStore::Operation::write);
        QTest::newRow("write of the second") << SecretKey::syncToken << int(MemorySecretStore::Operation::write);
        QTest::newRow("delete of the last") << SecretKey::backupPassphrase << int(MemorySecretStore::Operation::remove);
    }

    // The first failing secret fails the save; it and the secrets after it keep their stored values.
    void failedSecretWriteIsReported() {
        QFETCH(QString, failingKey);
        QFETCH(int, operation);
        MemorySecretStore secrets;
        secrets.setEntry(SecretKey::apiKey, u"sk-old"_s);
        secrets.setEntry(SecretKey::syncToken, u"tok-old"_s);
        secrets.setEntry(SecretKey::backupPassphrase, u"pass-old"_s);
        PlatformSettingsStore store(newPath(), secrets);
        const Settings loaded = awaitTask(store.load());
        // The failure is armed after load, so the load itself reads all three secrets.
        secrets.failOn(static_cast<MemorySecretStore::Operation>(operation), failingKey);

        // The empty passphrase turns the third step into a removal.
        const Settings next = loaded.copyWith(
            {.apiKey = u"sk-new"_s, .backupPassphrase = u""_s, .syncToken = u"tok-new"_s, .themeId = u"paper"_s});
        // Every row expects the failure to surface from save as a SecretStoreError.
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, awaitTask(store.save(next)));

        // Secrets are written in this order. Keys before the failing one hold their new values,
        // while the failing key and those after it keep their old ones. For example, with
        // syncToken failing, failedAt is 1, so the API key reads sk-new and the other two keep
        // tok-old and pass-old. For a deleted key, value() returns an empty QString.
        const QStringList order{SecretKey::apiKey, SecretKey::syncToken, SecretKey::backupPassphrase};
        const QStringList newValues{u"sk-new"_s, u"tok-new"_s, QString()};
        const QStringList oldValues{u"sk-old"_s, u"tok-old"_s, u"pass-old"_s};
        const qsizetype failedAt = order.indexOf(failingKey);
        for (qsizetype i = 0; i < order.size(); ++i) {
            const QString expected = i < failedAt ? newValues[i] : oldValues[i];
            QCOMPARE(secrets.entries().value(order[i]), expected);
        }
        // The preferences were written before the secrets.
        secrets.clearFailures();
        // themeId changed in the save that threw.
        QCOMPARE(awaitTask(store.load()).themeId, u"paper"_s);
    }

    // The store goes while it waits for the secure store: the load or save ends quietly, touching nothing of it.
    void storeGoneWhileSecretsWait_data() {
        // Rows run the same scenario once for a pending load and once for a pending save.
        QTest::addColumn<bool>("saving");
        QTest::newRow("load") << false;
        QTest::newRow("save") << true;
    }
    void storeGoneWhileSecretsWait() {
        QFETCH(bool, saving);
        MemorySecretStore secrets;
        // Held in a unique_ptr so the store can be destroyed while its task is still pending.
        auto store = std::make_unique<PlatformSettingsStore>(newPath(), secrets);
        // The load's Task<Settings> is wrapped in a coroutine lambda that awaits it, so both
        // branches give a Task<void>.
        QCoro::Task<void> pending =
            saving ? store->save(defaultSettings().copyWith({.apiKey = u"sk-1"_s}))
                   : [](QCoro::Task<Settings> loading) -> QCoro::Task<void> { co_await loading; }(store->load());
        // Destroys the store before the task is awaited; awaiting then throws ObjectGone.
        store.reset();
        QVERIFY_THROWS_EXCEPTION(ObjectGone, awaitTask(std::move(pending)));
        // The save stopped at the first secret it waited for: the later ones were never written.
        QVERIFY(secrets.writes().size() <= 1);
    }

    // A folder sitting at the INI path makes writing the preferences impossible, and save must
    // throw PreferencesError rather than carry on silently.
    void unreadablePreferencesFail() {
        const QString path = newPath();
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        MemorySecretStore secrets;
        PlatformSettingsStore store(path, secrets);
        QVERIFY_THROWS_EXCEPTION(PreferencesError, awaitTask(store.save(defaultSettings())));
    }
};

// Runs the test object under a QCoreApplication, without widgets; the moc include is needed
// because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
