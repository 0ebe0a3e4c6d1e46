#pragma once
// Small routines of the applets' dialogs: copying item texts, one-time control binding, list
// view selection, the size grip in a dialog's corner, and placing a control on a placeholder.

#include "platform/ui/afxwin.h"

void CopyDlgItemText(CWnd* dialog, UINT targetId, UINT sourceId);
// DDX_Control, only when the object is not attached yet and the dialog has the item.
void DDX_ControlOnce(CDataExchange* exchange, UINT id, CWnd& control);

// Selects and focuses an item (-1 clears the selection and focus of all items when a selection
// mark exists); the selection mark becomes the index.
void SelectListItem(CListCtrl* list, int index);
// The selection mark when that item is selected, else -1.
int GetSelectedListItem(CListCtrl* list);
int FindListItemByData(CListCtrl* list, LPARAM data);
// TRUE when a state change selected an item that was not selected before.
BOOL IsItemNewlySelected(const NMLISTVIEW* change);

// The size grip: the bottom-right corner of SM_CXVSCROLL x SM_CYHSCROLL.
void GetSizeGripRect(CWnd* window, RECT* rect);
void DrawSizeGrip(CDC* dc);
BOOL HitTestSizeGrip(CWnd* window, int screenX, int screenY);

// Moves a control onto a placeholder item's rectangle, after another control in the z-order
// (0: at the top), and shows it; as the default button, it becomes the dialog's default id with
// WS_GROUP and the default push-button style. FALSE when the dialog lacks either item.
BOOL PlaceControlAtPlaceholder(CWnd* dialog, UINT controlId, UINT insertAfterId, UINT placeholderId,
                               BOOL isDefault);
