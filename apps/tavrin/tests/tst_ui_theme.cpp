/*
 * Qt Test suite for the tavrin theme layer and its display helpers. It covers theme lookup with
 * fallback, per-theme role colours and built themes, seed effects, background painting and
 * caching, blur, colour interpolation, font weights, money/date/type formatting, theme-driven
 * amount colours and the persona avatar. Each slot ending in _data fills named columns that QTest
 * feeds row by row into the slot of the same name, which reads them with QFETCH. The transactionOf
 * helper builds the transactions the signed-amount tests format.
 */
#include "ledger_core/models/transaction.h"
#include "persona/persona_pack.h"
#include "tavrin/widgets/backdrop.h"
#include "tavrin/widgets/blur.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/theme_scope.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Builds a balanced two-posting transaction: cash gets -amount and food gets +amount, so 285
// yields -285 and +285, and -700 yields +700 and -700. Only the type, currency and postings are
// set.
Transaction transactionOf(TransactionType type, qint64 amount, const QString& currency = u"CNY"_s) {
    Transaction t;
    t.type = type;
    t.currency = currency;
    t.postings = {Posting{u"p1"_s, u"cash"_s, -amount}, Posting{u"p2"_s, u"food"_s, amount}};
    return t;
}

} // namespace

// QTest runs every private slot as a test function. A slot named X_data supplies the data rows for
// slot X.
class TestUiTheme : public QObject {
    Q_OBJECT

private slots:
    // Five known ids each expect their own name. An unknown id, an empty id and a differently
    // cased id all expect the glass theme's name, so lookup matches ids exactly and falls back to
    // glass.
    void themeById_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("glass") << u"glass"_s << u"玻璃"_s;
        QTest::newRow("ink") << u"ink"_s << u"素纸"_s;
        QTest::newRow("fresh") << u"fresh"_s << u"清新"_s;
        QTest::newRow("cartoon") << u"cartoon"_s << u"卡通"_s;
        QTest::newRow("sakura") << u"sakura"_s << u"樱花"_s;
        QTest::newRow("unknown") << u"neon"_s << u"玻璃"_s;
        QTest::newRow("empty") << QString() << u"玻璃"_s;
        QTest::newRow("case differs") << u"Ink"_s << u"玻璃"_s;
    }
    void themeById() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(tavrin::themeById(id).name, name);
    }

    // appThemes must list the themes in this fixed card order. Adding or reordering a theme breaks
    // this comparison.
    void themesInCardOrder() {
        QStringList ids;
        for (const AppThemeSpec* spec : appThemes()) {
            ids << spec->id;
        }
        QCOMPARE(ids, (QStringList{u"glass"_s, u"ink"_s, u"fresh"_s, u"cartoon"_s, u"sakura"_s}));
    }

    // Each row holds ten ARGB values in the order named by the comment below, then the card
    // radius, glass flag, surface colour, control radius and title weight.
    void roleColoursOfEachTheme_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QList<quint32>>("colours");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("glass");
        QTest::addColumn<quint32>("surface");
        QTest::addColumn<double>("controlRadius");
        QTest::addColumn<int>("titleWeight");
        // accent, income, ink, danger, warning, muted, hairline, cardFill, cardBorder, barFill
        QTest::newRow("glass") << u"glass"_s
                               << QList<quint32>{0xFF1B6BC7, 0xFF2E9A5C, 0xFF1C2430, 0xFFD64545, 0xFFD08A16,
                                                 0xFF6C7580, 0x66FFFFFF, 0xB8FFFFFF, 0xA6FFFFFF, 0xB3F7F8FA}
                               << 20.0 << true << 0xFFF4F6F9u << 14.0 << 600;
        // Ink is fully opaque in every role, and its surface equals its barFill. Glass, by
        // contrast, has translucent hairline, cardFill and cardBorder values.
        QTest::newRow("ink") << u"ink"_s << QList<quint32>{0xFF2456A6, 0xFF2F6B4F, 0xFF1F2A24, 0xFFB4562E, 0xFFC98A1B,
                                                           0xFF6B7470, 0xFFE6E2DA, 0xFFFFFFFF, 0xFFE6E2DA, 0xFFFBFAF7}
                             << 12.0 << false << 0xFFFBFAF7u << 10.0 << 600;
        QTest::newRow("fresh") << u"fresh"_s
                               << QList<quint32>{0xFF2F7FD8, 0xFF2FA46A, 0xFF243447, 0xFFE0605A, 0xFFE39B2C,
                                                 0xFF7A8794, 0xFFDDE9EC, 0xFFFFFFFF, 0xFFE3EEF1, 0xCCF2FAF9}
                               << 16.0 << false << 0xFFF2FAF9u << 14.0 << 500;
        // Cartoon's card border is the same colour as its ink, and its title weight of 800 is the
        // heaviest of the five themes.
        QTest::newRow("cartoon") << u"cartoon"_s
                                 << QList<quint32>{0xFF2F63D6, 0xFF2E9A5C, 0xFF2B2B2B, 0xFFE2554F, 0xFFF0A020,
                                                   0xFF6A6A6A, 0xFFE9DFC8, 0xFFFFFFFF, 0xFF2B2B2B, 0xFFFFF6D8}
                                 << 18.0 << false << 0xFFFFF6D8u << 16.0 << 800;
        // Sakura has translucent cardFill and barFill values even though its glass flag is false.
        QTest::newRow("sakura") << u"sakura"_s
                                << QList<quint32>{0xFF7A4FD6, 0xFF3C9D6E, 0xFF3A2E3B, 0xFFD9506A, 0xFFDD9A2E,
                                                  0xFF8C7A8E, 0xFFF2DDE6, 0xF2FFFFFF, 0xFFF2DDE6, 0xCCFFF5F8}
                                << 20.0 << false << 0xFFFFF5F8u << 16.0 << 600;
    }
    // Colours are compared through rgba() against plain quint32 values, so alpha differences fail
    // the test as well. The loop runs over all ten expected entries.
    void roleColoursOfEachTheme() {
        QFETCH(QString, id);
        QFETCH(QList<quint32>, colours);
        QFETCH(double, radius);
        QFETCH(bool, glass);
        QFETCH(quint32, surface);
        QFETCH(double, controlRadius);
        QFETCH(int, titleWeight);
        const AppThemeSpec& spec = tavrin::themeById(id);
        const TavrinColors& c = spec.colors;
        const QList<QColor> actual{c.accent, c.income,   c.ink,      c.danger,     c.warning,
                                   c.muted,  c.hairline, c.cardFill, c.cardBorder, c.barFill};
        for (int i = 0; i < colours.size(); ++i) {
            QCOMPARE(actual[i].rgba(), colours[i]);
        }
        QCOMPARE(c.radius, radius);
        QCOMPARE(c.glass, glass);
        QCOMPARE(spec.surface.rgba(), surface);
        QCOMPARE(spec.controlRadius, controlRadius);
        QCOMPARE(spec.options.titleWeight, titleWeight);
        // The built theme: primary is the seed, surface and text from the tables, outline variant the hairline.
        const BuiltTheme built = spec.theme(argb(0xFF6E8B3D));
        QCOMPARE(built.scheme.primary.rgba(), 0xFF6E8B3Du);
        QCOMPARE(built.scheme.surface.rgba(), surface);
        QCOMPARE(built.scheme.onSurface, c.ink);
        QCOMPARE(built.scheme.outlineVariant, c.hairline);
        QCOMPARE(built.text.titleLarge.weight, titleWeight);
        QCOMPARE(built.text.bodySmall.color, c.muted);
        // The built theme must carry the spec's colour set unchanged, and its stylesheet text must
        // contain cardFill in cssColor form.
        QCOMPARE(built.colors, c);
        QVERIFY(built.styleSheet.contains(cssColor(c.cardFill)));
    }

    // Two different seeds must change the primary and the nav indicator but leave every theme's
    // role colours identical.
    void seedChangesPrimaryIndicatorAndBlobsButNotTheColours() {
        for (const AppThemeSpec* spec : appThemes()) {
            const BuiltTheme a = spec->theme(argb(0xFF2F6B4F));
            const BuiltTheme b = spec->theme(argb(0xFFD6336C));
            QVERIFY(a.scheme.primary != b.scheme.primary);
            QVERIFY(a.navIndicator != b.navIndicator);
            QCOMPARE(a.colors, b.colors);
        }
        const AppThemeSpec& glass = tavrin::themeById(u"glass"_s);
        // Comparing QImage values compares pixels, so this proves the seed reaches the painted
        // glass background.
        QVERIFY(glass.background(QSize(120, 240), argb(0xFF2F6B4F), 1.0).toImage() !=
                glass.background(QSize(120, 240), argb(0xFFD6336C), 1.0).toImage());
        // The seed is made opaque.
        QCOMPARE(glass.theme(QColor::fromRgba(0x102F6B4F)).scheme.primary.rgba(), 0xFF2F6B4Fu);
    }

    // The indicator keeps the seed's RGB but not its alpha. Cartoon expects qRound(0.35 × 255) =
    // 89, and every other theme expects qRound(0.14 × 255) = 36.
    void indicatorOfEachTheme() {
        const QColor seed = argb(0xFF2F6B4F);
        for (const AppThemeSpec* spec : appThemes()) {
            const BuiltTheme t = spec->theme(seed);
            QCOMPARE(t.navIndicator.rgb(), seed.rgb());
            QCOMPARE(t.navIndicator.alpha(), qRound((spec->id == u"cartoon"_s ? 0.35 : 0.14) * 255));
        }
        const BuiltTheme cartoon = tavrin::themeById(u"cartoon"_s).theme(seed);
        // Cartoon cards get a 2.0-wide border in its ink colour and a 22/800 app-bar title. Ink
        // uses its cardBorder at width 0.6 and a title size of 20.
        QCOMPARE(cartoon.cardSide, (BorderSide{argb(0xFF2B2B2B), 2.0}));
        QCOMPARE(cartoon.appBarTitle, (TextStyle{argb(0xFF2B2B2B), 22, 800, 0}));
        const BuiltTheme ink = tavrin::themeById(u"ink"_s).theme(seed);
        QCOMPARE(ink.cardSide, (BorderSide{ink.colors.cardBorder, 0.6}));
        QCOMPARE(ink.appBarTitle.size, 20.0);
    }

    // The painted set is glass, fresh and sakura. Five properties must agree with it:
    // hasBackground, a transparent scaffold, a zero-alpha page background, a non-null background
    // pixmap, and, separately, the glass flag being true only for glass.
    void onlyGlassFreshAndSakuraPaintABackgroundAndHaveTransparentPages() {
        for (const AppThemeSpec* spec : appThemes()) {
            const bool painted = spec->id == u"glass"_s || spec->id == u"fresh"_s || spec->id == u"sakura"_s;
            QCOMPARE(spec->hasBackground(), painted);
            QCOMPARE(spec->options.transparentScaffold, painted);
            const BuiltTheme t = spec->theme(argb(0xFF2F6B4F));
            QCOMPARE(t.pageBackground.alpha() == 0, painted);
            QCOMPARE(spec->background(QSize(40, 40), argb(0xFF2F6B4F), 1.0).isNull(), !painted);
            QCOMPARE(spec->colors.glass, spec->id == u"glass"_s); // only glass blurs behind the bar
        }
    }

    // Sakura is sampled at rows 0, 50 and 100 of a 101-pixel-tall image, so the top, middle and
    // bottom rows must hit these exact colours.
    void gradientsRunThroughTheirColours() {
        const QImage sakura = tavrin::themeById(u"sakura"_s).background(QSize(10, 101), Qt::black, 1.0).toImage();
        QCOMPARE(sakura.pixel(5, 0), argb(0xFFFFEEF3).rgba());
        QCOMPARE(sakura.pixel(5, 50), argb(0xFFFFF7F9).rgba());
        QCOMPARE(sakura.pixel(5, 100), argb(0xFFF7EEFF).rgba());
        // Fresh is checked at opposite corners of a square, so its two end colours must appear
        // exactly at (0,0) and (100,100).
        const QImage fresh = tavrin::themeById(u"fresh"_s).background(QSize(101, 101), Qt::black, 1.0).toImage();
        QCOMPARE(fresh.pixel(0, 0), argb(0xFFEAF8F3).rgba());
        QCOMPARE(fresh.pixel(100, 100), argb(0xFFEAF2FB).rgba());
    }

    // The glass flag is not interpolated; it flips to the target's flag once t reaches 0.5. A NaN
    // t is expected to give the target's flag, false here.
    void lerpSwitchesGlassAtHalfway_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("glass");
        QTest::newRow("start") << 0.0 << true;
        QTest::newRow("just before half") << 0.4999 << true;
        QTest::newRow("half") << 0.5 << false;
        QTest::newRow("end") << 1.0 << false;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void lerpSwitchesGlassAtHalfway() {
        QFETCH(double, t);
        QFETCH(bool, glass);
        const TavrinColors& from = tavrin::themeById(u"glass"_s).colors;
        const TavrinColors& to = tavrin::themeById(u"ink"_s).colors;
        QCOMPARE(from.lerp(to, t).glass, glass);
    }

    // Interpolating towards nullopt returns the source whatever t is, and t = 0 also returns the
    // source. Radius is linear: 20 → 12 gives 16 at t = 0.5.
    void lerpInterpolatesEachComponent() {
        const TavrinColors& glass = tavrin::themeById(u"glass"_s).colors;
        const TavrinColors& ink = tavrin::themeById(u"ink"_s).colors;
        QCOMPARE(glass.lerp(std::nullopt, 0.7), glass);
        QCOMPARE(glass.lerp(ink, 0.0), glass);
        const TavrinColors end = glass.lerp(ink, 1.0);
        QCOMPARE(end.hairline.rgba(), ink.hairline.rgba());
        QCOMPARE(end.radius, 12.0);
        const TavrinColors mid = glass.lerp(ink, 0.5);
        QCOMPARE(mid.radius, 16.0);
        // hairline 66FFFFFF -> FFE6E2DA: alpha halfway between 0x66 and 0xFF, red between FF and E6.
        QVERIFY(std::abs(mid.hairline.alpha() - (0x66 + 0xFF) / 2) <= 1);
        QVERIFY(std::abs(mid.hairline.red() - (0xFF + 0xE6) / 2) <= 1);
        // Blue goes from 0xFF to 0xDA, so the midpoint is (255 + 218) / 2 = 236. The ±1 tolerance
        // allows for rounding.
        QVERIFY(std::abs(mid.hairline.blue() - (0xFF + 0xDA) / 2) <= 1);
    }

    // Weights round to the nearest hundred and are clamped to 100–900. So 650 gives 700, 640 gives
    // 600, 20 gives 100 and 1200 gives 900.
    void fontWeightFromTitleWeight_data() {
        QTest::addColumn<int>("titleWeight");
        QTest::addColumn<int>("weight");
        QTest::newRow("500") << 500 << 500;
        QTest::newRow("800") << 800 << 800;
        QTest::newRow("rounds up") << 650 << 700;
        QTest::newRow("rounds down") << 640 << 600;
        QTest::newRow("below") << 20 << 100;
        QTest::newRow("above") << 1200 << 900;
    }
    void fontWeightFromTitleWeight() {
        QFETCH(int, titleWeight);
        QFETCH(int, weight);
        QCOMPARE(fontWeightFor(titleWeight), weight);
    }

    // The first colour is the ink, the second the muted colour and the third the title weight.
    // bodySmall takes the muted colour, and labelLarge takes the title weight rather than a fixed
    // one.
    void textStylesOfATheme() {
        const TextTheme t = textTheme(argb(0xFF1C2430), argb(0xFF6C7580), 600);
        QCOMPARE(t.headlineLarge.size, 28.0);
        QCOMPARE(t.headlineSmall.size, 22.0);
        QCOMPARE(t.titleLarge.size, 20.0);
        QCOMPARE(t.titleMedium.size, 16.0);
        QCOMPARE(t.labelLarge.size, 14.0);
        QCOMPARE(t.bodyMedium.lineHeight, 1.45);
        QCOMPARE(t.bodyMedium.weight, 400);
        QCOMPARE(t.bodySmall.size, 12.0);
        QCOMPARE(t.bodySmall.color, argb(0xFF6C7580));
        QCOMPARE(t.labelLarge.weight, 600);
    }

    // Same theme, seed, size and scale must reuse one render with the same pixmap cacheKey. A
    // frosted strip counts as one extra render even when requested twice. A new seed or size each
    // force a render, giving 4 in total. Ink has no background, so it yields a null pixmap.
    void backdropIsRenderedOncePerKey() {
        BackdropCache cache;
        const AppThemeSpec& glass = tavrin::themeById(u"glass"_s);
        const QPixmap a = cache.background(glass, argb(0xFF2F6B4F), QSize(200, 400), 1.0);
        const QPixmap b = cache.background(glass, argb(0xFF2F6B4F), QSize(200, 400), 1.0);
        QCOMPARE(cache.renderCount(), 1);
        QCOMPARE(a.cacheKey(), b.cacheKey());
        // The rect is the bottom 64 pixels of the 400-pixel height, since 336 + 64 = 400.
        cache.frosted(glass, argb(0xFF2F6B4F), QSize(200, 400), QRect(0, 336, 200, 64), 1.0);
        cache.frosted(glass, argb(0xFF2F6B4F), QSize(200, 400), QRect(0, 336, 200, 64), 1.0);
        QCOMPARE(cache.renderCount(), 2);
        cache.background(glass, argb(0xFFD6336C), QSize(200, 400), 1.0); // another seed
        cache.background(glass, argb(0xFF2F6B4F), QSize(201, 400), 1.0); // another size
        QCOMPARE(cache.renderCount(), 4);
        QVERIFY(cache.background(tavrin::themeById(u"ink"_s), Qt::black, QSize(200, 400), 1.0).isNull());
    }

    // The left half is white and columns 30–59 are black. A radius-4 blur must keep the size and
    // leave the far edges untouched. The first black column must become a mid grey, with red
    // strictly between 60 and 200.
    void blurSoftensAnEdgeAndKeepsAFlatArea() {
        QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        for (int y = 0; y < 20; ++y) {
            for (int x = 30; x < 60; ++x) {
                image.setPixel(x, y, qRgb(0, 0, 0));
            }
        }
        const QImage blurred = gaussianBlur(image, 4);
        QCOMPARE(blurred.size(), image.size());
        QCOMPARE(qRed(blurred.pixel(0, 10)), 255); // flat white stays white, also at the border
        QCOMPARE(qRed(blurred.pixel(59, 10)), 0);
        const int edge = qRed(blurred.pixel(30, 10));
        QVERIFY(edge > 60 && edge < 200);
    }

    // ---- display helpers ----

    void fmtMoney_data() {
        // CNY prefixes ¥ with two decimals, puts the minus sign after the symbol and applies no
        // digit grouping. Other codes put the code after the number, using that currency's decimal
        // count: USD has 2, JPY 0 (150 stays 150) and KWD 3 (345 becomes 0.345).
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        QTest::newRow("cny") << qint64(285) << u"CNY"_s << u"¥2.85"_s;
        QTest::newRow("cny negative") << qint64(-285) << u"CNY"_s << u"¥-2.85"_s;
        QTest::newRow("zero") << qint64(0) << u"CNY"_s << u"¥0.00"_s;
        QTest::newRow("five fen") << qint64(-5) << u"CNY"_s << u"¥-0.05"_s;
        QTest::newRow("no grouping") << qint64(123456789) << u"CNY"_s << u"¥1234567.89"_s;
        QTest::newRow("usd") << qint64(285) << u"USD"_s << u"2.85 USD"_s;
        QTest::newRow("jpy") << qint64(150) << u"JPY"_s << u"150 JPY"_s;
        QTest::newRow("jpy 28") << qint64(28) << u"JPY"_s << u"28 JPY"_s;
        QTest::newRow("kwd") << qint64(345) << u"KWD"_s << u"0.345 KWD"_s;
    }
    void fmtMoney() {
        QFETCH(qint64, minor);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        QCOMPARE(tavrin::fmtMoney(minor, currency), text);
    }

    // An unknown code throws ArgumentError. The lowercase "cny" also throws through fmtSigned, so
    // currency codes are case-sensitive.
    void fmtMoneyRefusesAnUnknownCurrency() {
        QVERIFY_THROWS_EXCEPTION(ArgumentError, tavrin::fmtMoney(100, u"XYZ"_s));
        QVERIFY_THROWS_EXCEPTION(ArgumentError,
                                 tavrin::fmtSigned(transactionOf(TransactionType::expense, 1, u"cny"_s)));
    }

    // Expense gets "-" and income and refund get "+", placed before the ¥ unlike fmtMoney's
    // "¥-2.85". Transfer and adjustment are unsigned; an adjustment of -700 prints ¥7.00. The type
    // is stored as an int column and cast back in the test.
    void fmtSigned_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("expense") << int(TransactionType::expense) << qint64(285) << u"-¥2.85"_s;
        QTest::newRow("income") << int(TransactionType::income) << qint64(1200) << u"+¥12.00"_s;
        QTest::newRow("refund") << int(TransactionType::refund) << qint64(1200) << u"+¥12.00"_s;
        QTest::newRow("transfer") << int(TransactionType::transfer) << qint64(50000) << u"¥500.00"_s;
        QTest::newRow("adjustment down") << int(TransactionType::adjustment) << qint64(-700) << u"¥7.00"_s;
    }
    void fmtSigned() {
        QFETCH(int, type);
        QFETCH(qint64, amount);
        QFETCH(QString, text);
        QCOMPARE(tavrin::fmtSigned(transactionOf(TransactionType(type), amount)), text);
    }

    // With today fixed at 2024-05-15, only that exact date gives the today label. Other dates show
    // month and day without leading zeros, even in another year, and unparsable text comes back
    // unchanged.
    void fmtDate_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << u"2024-05-15"_s << u"今天"_s;
        QTest::newRow("first of december") << u"2024-12-01"_s << u"12月1日"_s;
        QTest::newRow("fifth of march") << u"2024-03-05"_s << u"3月5日"_s;
        QTest::newRow("another year") << u"2023-05-15"_s << u"5月15日"_s;
        QTest::newRow("not a date") << u"soon"_s << u"soon"_s;
    }
    void fmtDate() {
        QFETCH(QString, date);
        QFETCH(QString, text);
        QCOMPARE(tavrin::fmtDate(date, u"2024-05-15"_s), text);
    }

    // Each of the five known type strings maps to its label. Unknown and empty strings are
    // returned as given.
    void typeLabel_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("expense") << u"expense"_s << u"支出"_s;
        QTest::newRow("income") << u"income"_s << u"收入"_s;
        QTest::newRow("transfer") << u"transfer"_s << u"转账"_s;
        QTest::newRow("refund") << u"refund"_s << u"退款"_s;
        QTest::newRow("adjustment") << u"adjustment"_s << u"调整"_s;
        QTest::newRow("other") << u"mcp"_s << u"mcp"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void typeLabel() {
        QFETCH(QString, type);
        QFETCH(QString, label);
        QCOMPARE(tavrin::typeLabel(type), label);
    }

    // The scope is owned by host through its parent pointer. child must be declared after host so
    // it is destroyed first; otherwise host would try to delete a stack object.
    void amountColourFollowsTheTheme() {
        QWidget host;
        auto* scope = new ThemeScope(&host);
        scope->setTheme(tavrin::themeById(u"sakura"_s), Qt::black);
        // child shares host with the scope rather than sitting under it, yet it must still resolve
        // sakura's colours.
        QWidget child(&host);
        const TavrinColors& c = tavrin::themeById(u"sakura"_s).colors;
        // Refund matches income, transfer and adjustment use muted, and expense and any unknown
        // type use ink.
        QCOMPARE(amountColor(&child, u"refund"_s), amountColor(&child, u"income"_s));
        QCOMPARE(amountColor(&child, u"income"_s), c.income);
        QCOMPARE(amountColor(&child, u"transfer"_s), c.muted);
        QCOMPARE(amountColor(&child, u"adjustment"_s), c.muted);
        QCOMPARE(amountColor(&child, u"expense"_s), c.ink);
        QCOMPARE(amountColor(&child, u"mcp"_s), c.ink);
    }

    // The pack's colour has no alpha byte, but the avatar's accent must come out opaque. The fill
    // alpha expects 36 and the ring alpha 89, matching the theme indicator ratios.
    void personaAvatarColours() {
        const PersonaPack pack(u"p"_s, u"小绿"_s, {}, {}, {}, u"🌿"_s, 0x2F6B4F);
        PersonaAvatar avatar(pack, 56);
        QCOMPARE(avatar.accent().rgba(), 0xFF2F6B4Fu);
        QCOMPARE(avatar.fillColor().rgb(), argb(0xFF2F6B4F).rgb());
        QCOMPARE(avatar.fillColor().alpha(), qRound(0.14 * 255));
        QCOMPARE(avatar.ringColor().alpha(), qRound(0.35 * 255));
        QCOMPARE(avatar.emoji(), u"🌿"_s);
        QCOMPARE(avatar.size(), QSize(56, 56));
        // The fill is drawn: the centre-left area is the accent over transparency.
        QImage image(56, 56, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        avatar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // This point lies inside the avatar. An alpha between 20 and 60 brackets the fill's 36,
        // which shows the fill was actually painted over the transparent image.
        const QColor inside = image.pixelColor(8, 28);
        QVERIFY(inside.alpha() > 20 && inside.alpha() < 60);
    }
};

} // namespace tavrin

// QTEST_MAIN generates main() to run this class. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(tavrin::TestUiTheme)
#include "tst_ui_theme.moc"
