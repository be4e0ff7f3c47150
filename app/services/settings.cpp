/*
 * Reads and writes the program's settings through a new QSettings handle on each call, so each
 * function sees what is stored now and drops its handle when it returns. PropertySaver uses the
 * same store, with its own section as the key prefix.
 */
#include "services/settings.h"

#include "services/texts.h"

namespace voltari::app {

std::unique_ptr<QSettings> Settings::store() {
    return std::make_unique<QSettings>(QStringLiteral("NORVA"), QStringLiteral("VOLTARI"));
}

void Settings::firstRun() {
    auto s = store();
    s->beginGroup(QStringLiteral("Options"));
    // A missing key reads as true, so a fresh store counts as a first run; after false is written,
    // every later call returns here.
    if (!s->value(QStringLiteral("blFirstLoad"), true).toBool()) return;
    s->setValue(QStringLiteral("rgStart.ItemIndex"), 1);
    s->setValue(QStringLiteral("cbConfirmExit.Checked"), false);
    s->setValue(QStringLiteral("cbDontShowSplash.Checked"), false);
    s->setValue(QStringLiteral("cbLanguage.Text"), loadLanguage());
    s->setValue(QStringLiteral("blFirstLoad"), false);
    s->endGroup();
    s->sync();
}

GeneralOptions Settings::readGeneralOptions() {
    auto s = store();
    s->beginGroup(QStringLiteral("Options"));
    GeneralOptions o;
    o.confirmExit = s->value(QStringLiteral("cbConfirmExit.Checked"), false).toBool();
    o.dontShowSplash = s->value(QStringLiteral("cbDontShowSplash.Checked"), false).toBool();
    // A missing key reads 0, but firstRun writes 1; enterMovesDown and confirmDelete are never
    // written there, so their defaults here hold until something saves them.
    o.startMode = s->value(QStringLiteral("rgStart.ItemIndex"), 0).toInt();
    o.enterMovesDown = s->value(QStringLiteral("cbEnterMovesDown.Checked"), false).toBool();
    o.confirmDelete = s->value(QStringLiteral("cbConfirmDelete.Checked"), true).toBool();
    return o;
}

QString Settings::loadLanguage() {
    auto s = store();
    return s->value(QStringLiteral("Options/ldMain.Language"), QStringLiteral("English"))
        .toString();
}

void Settings::saveLanguage(const QString& language) {
    auto s = store();
    s->setValue(QStringLiteral("Options/ldMain.Language"), language);
    s->sync();
}

std::function<void()>& Settings::onOptionsApplied() {
    // One callback shared by the whole process and empty until assigned; calling it while empty
    // throws std::bad_function_call.
    static std::function<void()> callback;
    return callback;
}

QVariant PropertySaver::load(const QString& name, const QVariant& fallback) const {
    auto s = Settings::store();
    return s->value(section_ + u'/' + name, fallback);
}

void PropertySaver::save(const QString& name, const QVariant& value) const {
    auto s = Settings::store();
    s->setValue(section_ + u'/' + name, value);
    s->sync();
}

}  // namespace voltari::app
