// Texts of the windows: one table per window, keyed by the window's string ids ("IDS_3") and
// by control names for captions, with English and Russian filled. Five languages are
// declared; those without texts fall back to English.
#pragma once

#include <QString>
#include <QStringList>

namespace voltari::app {

class Texts {
  public:
    // The declared languages, in their fixed order.
    static const QStringList& languages();
    // The language the texts come in; an unknown name counts as "English".
    static QString language();
    static void setLanguage(const QString& name);
    // The text of `key` in window `window` ("frmMain", "frmChild", ...), in the current
    // language; the key itself when the table has none (a missing text shows, never hides).
    static QString text(const char* window, const char* key);
};

// Shorthand for one window's table.
class WindowTexts {
  public:
    explicit WindowTexts(const char* window) : window_(window) {}
    QString operator()(const char* key) const { return Texts::text(window_, key); }

  private:
    const char* window_;
};

}  // namespace voltari::app
