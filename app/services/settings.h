// The settings store (organisation "NORVA", application "VOLTARI"): the general options with
// their first-run defaults, and a property saver for named window properties by section.
// On Linux QSettings keeps an INI file in $XDG_CONFIG_HOME/NORVA/VOLTARI.conf.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace voltari::app {

struct GeneralOptions {
    bool dontShowSplash = false;
    bool confirmExit = false;
    int startMode = 0;  // 0 continue viewing last dbfs, 1 start with no dbfs
    // Enter in the grid commits the cell and moves to the row below (else it stays).
    bool enterMovesDown = false;
    // Delete asks first; the question's "do not ask again" turns it off.
    bool confirmDelete = true;
};

class Settings {
  public:
    // A fresh handle on the store; every call reads what is on disk now.
    static std::unique_ptr<QSettings> store();
    // First run: when "blFirstLoad" is missing or true, writes the Options window's design
    // values (start item 1, both check boxes off, the dispatcher's language) and
    // "blFirstLoad" false.
    static void firstRun();
    static GeneralOptions readGeneralOptions();
    // "ldMain.Language" of section "Options", "English" when missing.
    static QString loadLanguage();
    static void saveLanguage(const QString& language);
    // Called after the Options window applied its values (the main window's fncShowHints).
    static std::function<void()>& onOptionsApplied();
};

// Saves and loads named properties ("fncFontName.Text") in one section of the store.
class PropertySaver {
  public:
    explicit PropertySaver(QString section) : section_(std::move(section)) {}
    QVariant load(const QString& name, const QVariant& fallback = {}) const;
    void save(const QString& name, const QVariant& value) const;

  private:
    QString section_;
};

}  // namespace voltari::app
