#pragma once

class QPlainTextEdit;

// Hides the text area's selection while the area does not have the keyboard focus and shows it
// again when the focus comes back. The selection itself stays as it is. A popup menu opened
// over the area (its context menu, a menu of the menu bar opened with the mouse) leaves the
// focus with the area, so the selection stays in view then. The selection's colours follow
// palette changes, of the area's own palette and of the one it inherits, shown or hidden.
void HideSelectionWithoutFocus(QPlainTextEdit* area);
