#include "convert/convert_database.h"

#include "config/data_module.h"
#include "convert/udf_removal.h"
#include "server/fb_connection.h"
#include "server/server_rules.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace marlo {

bool ConvertDatabase(TdmMain& dm, int Index, int CompanyNumber, MessageList& Messages, int Kind,
                     const std::function<void()>& KeepResponsive) {
    struct Detach {
        TdmMain& dm;
        ~Detach() { dm.DisconnectDatabase(); }
    } detach{dm};

    bool attached = false;
    try {
        switch (Kind) {
        case kGlobalDatabase: attached = dm.ConnectGlobalDatabase(Index, true); break;
        case kCompanyDatabase: attached = dm.ConnectCompanyDatabase(Index, true, CompanyNumber); break;
        case kAttachmentsDatabase: attached = dm.ConnectAttachmentsDatabase(Index, true, CompanyNumber); break;
        default: throw std::invalid_argument("Unknown database kind " + std::to_string(Kind));
        }
    } catch (const std::exception& error) {
        Messages.push_back(error.what());
        return false;
    }
    if (!attached) {
        // The data module keeps the reason to itself; without it the log would show a failed stage
        // and no cause (a restored database whose ON CONNECT trigger calls a UDF that the server
        // cannot load refuses every attach). Ask the server once more for its message.
        try {
            const TConfigurationInfo& info = dm.Configuration(Index);
            dm.dbMarlo.Attach(TdmMain::TargetDatabaseName(info, Kind, CompanyNumber),
                              AttachParams(info.User, info.Password));
        } catch (const std::exception& error) {
            Messages.push_back(error.what());
        }
        return false;
    }

    try {
        TQ7UsuwanieUdf conversion(dm.dbMarlo, dm.trnMarlo, Messages);
        conversion.KeepResponsive = KeepResponsive;
        return conversion.Konwertuj();
    } catch (const std::exception& error) {
        Messages.push_back(error.what());
        return false;
    }
}

}  // namespace marlo
