/*
 * Builds the account services of this computer. It binds a refresh function to a copy of the
 * service config and adds the session secret store, the system clock, the given opener and the
 * upload starter. Each refresh creates its own BackendClient from the captured config, so refresh
 * calls share no client.
 */
#include "app/account_services.h"

#include "account/session_refresh.h"
#include "app/session_file.h"
#include "platform/clock.h"

namespace ambertide::app {

RefreshSession backend_session_refresh(account::ServiceConfig config) {
  return [config = std::move(config)](const account::StoredSession& stored) {
    account::BackendClient client(config, std::nullopt);
    return account::refresh_session(client, stored);
  };
}

std::unique_ptr<AccountServices> make_account_services(account::ServiceConfig config,
                                                       std::shared_ptr<platform::Opener> opener,
                                                       ConfirmedUploadStarter upload) {
  auto services = std::make_unique<AccountServices>();
  // The refresh must take its copy of config before the next line moves config into service; in
  // the other order it would capture a moved-from value.
  services->refresh = backend_session_refresh(config);
  services->service = std::move(config);
  services->opener = std::move(opener);
  services->secrets = make_session_secret_store();
  services->now_ms = [] { return platform::system_now_ms(); };
  services->spawn_confirmed_upload = std::move(upload);
  return services;
}

}  // namespace ambertide::app
