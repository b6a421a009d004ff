#pragma once

#include "framework/accounts.h"

namespace vellora {

class TQFpanel;

// The panel's login prompt, opened when a control needs more than the panel user's level: the
// text keyboard asks for a password (shown as stars). The daily pass code logs in "dTaryr" as
// an administrator; any other text is checked against `accounts`, and a wrong one ends the
// login that was there. Cancelling changes nothing. The current page is drawn again so that
// controls show the new level; the control that was pressed is not carried out.
//
// Threading: window thread.
void PanelLogin(TQFpanel& panel, AccountStore& accounts = TheAccounts());

}  // namespace vellora
