// TImageStatusBar: the two drawn panels at the foot of an image window — the source's and the
// result's sizes, in bold runs coloured by the status rules, each after a small symbol.
#pragma once

#include <QWidget>

#include "shell/StatusTexts.h"

namespace qvl {

class TImageStatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit TImageStatusBar(QWidget* parent = nullptr);

  // The texts of the two panels and the state the source panel's symbol shows.
  void SetPanels(const TStatusPanelText& source, const TStatusPanelText& result, int arrangement,
                 bool quickCompare);
  const TStatusPanelText& SourcePanel() const { return source_; }
  const TStatusPanelText& ResultPanel() const { return result_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawPanel(class QPainter& painter, const QRect& rect, const TStatusPanelText& text,
                 bool raised, int symbol);

  TStatusPanelText source_;
  TStatusPanelText result_;
  int arrangement_ = 0;
  bool quickCompare_ = false;
};

}  // namespace qvl
