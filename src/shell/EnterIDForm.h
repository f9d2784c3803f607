// TEnterIDForm: the window in which a user of the photo sharing service types the account ID, or
// pastes the address of the account's control page, before the gallery list is fetched.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace qvl {

inline constexpr char kInvalidSharingID[] = "Invalid ID / URL entered.";

class TEnterIDForm : public QDialog {
  Q_OBJECT
 public:
  explicit TEnterIDForm(QWidget* parent = nullptr);

  // After OK: the 8-character account ID the field held (lowercased).
  const std::string& ID() const { return id_; }

  QLineEdit* IDEdit;
  QPushButton* OKBtn;

 public slots:
  // Takes the field's ID and closes; an unusable one is refused with a warning, the window
  // staying open.
  void accept() override;

 private:
  std::string id_;
};

}  // namespace qvl
