#pragma once

#include <functional>

#include "base/message_list.h"

namespace marlo {

class TdmMain;

// The data module's conversion of one restored database: attaches dbMarlo to the database of the kind
// (0 global, 1 company, 2 attachments; CompanyNumber -1 for the global one) on the configuration's
// target side, runs TQ7UsuwanieUdf on it and detaches in every case. True when the database was
// converted or needed no conversion. Otherwise false, with the error's message (the server's reason
// when the database cannot be attached) appended to the list; a conversion whose script fails is
// rolled back whole and adds "Info: zmiany w bazie zostały wycofane, baza pozostała bez zmian." and
// an empty line after the error. KeepResponsive, when given, is called between the statements of the
// conversion.
bool ConvertDatabase(TdmMain& dm, int Index, int CompanyNumber, MessageList& Messages, int Kind,
                     const std::function<void()>& KeepResponsive = {});

}  // namespace marlo
