/*
 * Maps the design's symbol names to ligature names of the icon font, and makes the icon and text
 * faces known to the font database. The table is built on the first lookup and shared by every
 * later call of glyph(). loadFonts() does its work at most once per process. The two halves are
 * independent: glyph() only returns text, which draws as an icon only once the icon family is
 * known to the font database, and that is the job of loadFonts().
 */
#include "notch/Symbols.h"

#include <QFontDatabase>
#include <QHash>

namespace {
// A function-local static, so the language initialises it once, on first call, and lookups get it
// by reference without copying. Several design names share one glyph, so values repeat.
const QHash<QString, QString> &table()
{
    // Glyph names of the Material Icons font (ligatures).
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("house.fill"), QStringLiteral("home")},
        {QStringLiteral("heart.text.square.fill"), QStringLiteral("favorite")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("tray.fill"), QStringLiteral("inbox")},
        {QStringLiteral("tray.and.arrow.down.fill"), QStringLiteral("move_to_inbox")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("settings")},
        {QStringLiteral("cup.and.heat.waves.fill"), QStringLiteral("local_cafe")},
        {QStringLiteral("moon.zzz.fill"), QStringLiteral("bedtime")},
        {QStringLiteral("bolt.fill"), QStringLiteral("flash_on")},
        {QStringLiteral("battery.100percent.bolt"), QStringLiteral("battery_charging_full")},
        {QStringLiteral("airplayaudio"), QStringLiteral("devices")},
        {QStringLiteral("trash"), QStringLiteral("delete")},
        {QStringLiteral("bell.fill"), QStringLiteral("notifications")},
        {QStringLiteral("bell.badge.fill"), QStringLiteral("notifications")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("minus.circle.fill"), QStringLiteral("remove_circle")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel")},
        {QStringLiteral("play.fill"), QStringLiteral("play_arrow")},
        {QStringLiteral("pause.fill"), QStringLiteral("pause")},
        {QStringLiteral("forward.fill"), QStringLiteral("fast_forward")},
        {QStringLiteral("backward.fill"), QStringLiteral("fast_rewind")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("volume_up")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("volume_off")},
        {QStringLiteral("sun.max.fill"), QStringLiteral("brightness_high")},
        {QStringLiteral("sun.min.fill"), QStringLiteral("brightness_low")},
        {QStringLiteral("speaker.wave.3.fill"), QStringLiteral("volume_up")},
        {QStringLiteral("speaker.wave.1.fill"), QStringLiteral("volume_down")},
        {QStringLiteral("rectangle.topthird.inset.filled"), QStringLiteral("web_asset")},
        {QStringLiteral("quote.bubble.fill"), QStringLiteral("lyrics")},
        {QStringLiteral("pianokeys"), QStringLiteral("piano")},
        {QStringLiteral("text.page.slash"), QStringLiteral("speaker_notes_off")},
        {QStringLiteral("music.note"), QStringLiteral("music_note")},
        {QStringLiteral("shuffle"), QStringLiteral("shuffle")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("open_in_new")},
        {QStringLiteral("quote.bubble.fill"), QStringLiteral("format_quote")},
        {QStringLiteral("hammer.fill"), QStringLiteral("build")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("warning")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("report")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("stop_circle")},
        {QStringLiteral("stop.fill"), QStringLiteral("stop")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("curlybraces"), QStringLiteral("code")},
        {QStringLiteral("eyedropper"), QStringLiteral("colorize")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron_left")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron_right")},
        {QStringLiteral("smallcircle.filled.circle"), QStringLiteral("radio_button_checked")},
        {QStringLiteral("shuffle"), QStringLiteral("shuffle")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("heart.fill"), QStringLiteral("favorite")},
    };
    return symbols;
}
} // namespace

void Symbols::loadFonts()
{
    // The flag is set before any work, so a second call returns at once, even when adding a file
    // failed the first time.
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    // Both faces come with Debian (fonts-material-design-icons-iconfont,
    // fonts-quicksand), so the system's font configuration normally knows
    // them; otherwise they are added from their installed files, which the
    // font engine maps rather than copies.
    const QStringList known = QFontDatabase::families();
    // Each family lists every file to add when the system lacks it. The text face brings three
    // weights, so regular, medium and bold text each draw from their own file.
    const struct {
        QString family;
        QStringList files;
    } faces[] = {
        {iconFamily(), {QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")}},
        {textFamily(),
         {QStringLiteral("/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf"),
          QStringLiteral("/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf"),
          QStringLiteral("/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf")}},
    };
    for (const auto &face : faces) {
        // The check is by family name only. A family the system already knows is taken as it is,
        // and none of its files are added, even if some weights are missing there.
        if (known.contains(face.family))
            continue;
        for (const QString &file : face.files)
            QFontDatabase::addApplicationFont(file);
    }
}

QString Symbols::glyph(const QString &symbol)
{
    // Exact, case-sensitive match with no fallback: "House.fill", or a name with extra spaces,
    // finds nothing.
    return table().value(symbol);
}

QString Symbols::iconFamily()
{
    // Must equal the family name the installed icon file declares, because loadFonts() compares it
    // against the database's families and views select the face by it.
    return QStringLiteral("Material Icons");
}

QString Symbols::textFamily()
{
    // Likewise compared against the database's families, so it must match the name the Quicksand
    // files declare.
    return QStringLiteral("Quicksand");
}
