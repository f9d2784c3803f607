// The two windows that edit what an image's result keeps of its source's metadata:
// TMetadataForm ("JPEG Metadata"), one box per APPn segment kind and the comments, with the
// default for new images; TCommentsForm ("Edit/View text comments"), the image's own comment
// and whether the source's comments are kept.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>
#include "base/KeepMask.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace qvl {

class TMetadataForm : public QDialog {
  Q_OBJECT
 public:
  // `mask` is the image's keep mask, `defaultMask` the stored default for new images.
  TMetadataForm(std::int32_t mask, bool sourceHasExif, std::int32_t defaultMask, QWidget* owner);

  // The mask with bits 1..16 from the boxes (bit 0 and the bits above 16 as they were).
  std::int32_t Mask() const;
  bool MakeDefault() const;

  // Index n: APPn (0..15), index 16: COM.
  std::array<QCheckBox*, 17> KeepBoxes{};
  QCheckBox* DefaultCheck;
  QPushButton* CheckAllBtn;
  QPushButton* UncheckAllBtn;

 private:
  void SetAll(bool keep);
  void ShowJFIFIndicator();

  std::int32_t mask_;
  bool sourceHasExif_;
};

class TCommentsForm : public QDialog {
  Q_OBJECT
 public:
  // `ownComment` is the image's own comment, `sourceComments` the source's (CR LF between them).
  TCommentsForm(const std::string& ownComment, const std::string& sourceComments,
                bool keepSourceComments, QWidget* owner);

  std::string OwnComment() const;
  bool KeepSourceComments() const;

  QPlainTextEdit* OwnMemo;
  QPlainTextEdit* ExistingMemo;
  QCheckBox* PreserveCheck;

 private:
  void ShowPreserved();
};

}  // namespace qvl
