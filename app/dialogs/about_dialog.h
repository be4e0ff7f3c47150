// AboutDialog (TfrmAbout): the product name, its line and the version.
#pragma once

#include <QDialog>

namespace voltari::app {

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace voltari::app
