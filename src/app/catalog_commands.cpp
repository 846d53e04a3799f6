/*
 * Turns each catalog command into one blocking catalog read and settles its call. Every command
 * body hands its call, its request and the matching catalog function to a shared template, which
 * checks the services, runs the read and then resolves or rejects. No state is kept here between
 * commands.
 */
#include "app/catalog_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/catalog/catalog_commands.h"

namespace qv::app::commands {
namespace {

// Runs one catalog read with the services and answers the page.
template <class Request, class Read>
void answer(const CommandCall& call, AppServices& services, const Request& request, Read read) {
  // Both pointers are dereferenced below, so this test must stay ahead of them.
  if (services.auth == nullptr || services.sync == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  const catalog::CatalogCommandServices catalog_services{*services.auth, *services.sync, location};
  // The token lets a shutdown request reach a read that is already running. From here on the local
  // result hides the template's own name.
  auto answer = read(catalog_services, request, services.shutdown.get_token());
  // The read's error code goes on unchanged, and returning here keeps the dereference below from
  // meeting an empty result.
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void local_categories(CommandCall call, AppServices& services,
                      sync::LocalCategoriesRequest request) {
  // The template only borrows the call and request, which works because the read ends before this
  // body returns.
  answer(call, services, request, &catalog::local_categories);
}

void local_products(CommandCall call, AppServices& services, sync::LocalPageRequest request) {
  answer(call, services, request, &catalog::local_products);
}

void local_product_detail(CommandCall call, AppServices& services,
                          sync::LocalProductDetailRequest request) {
  answer(call, services, request, &catalog::local_product_detail);
}

void local_vendors(CommandCall call, AppServices& services, sync::LocalVendorsRequest request) {
  answer(call, services, request, &catalog::local_vendors);
}

void local_vendor(CommandCall call, AppServices& services, sync::LocalVendorRequest request) {
  answer(call, services, request, &catalog::local_vendor);
}

void local_product_workspace(CommandCall call, AppServices& services,
                             sync::LocalProductWorkspaceRequest request) {
  answer(call, services, request, &catalog::local_product_workspace);
}

void local_product_article(CommandCall call, AppServices& services,
                           sync::LocalProductArticleRequest request) {
  answer(call, services, request, &catalog::local_product_article);
}

void local_product_data_range(CommandCall call, AppServices& services,
                              sync::LocalProductDataRangeRequest request) {
  answer(call, services, request, &catalog::local_product_data_range);
}

void local_product_vendor_offers(CommandCall call, AppServices& services,
                                 sync::LocalProductVendorOffersRequest request) {
  // The read's type is deduced from this pointer, so overloading the catalog function would stop
  // this call from compiling.
  answer(call, services, request, &catalog::local_product_vendor_offers);
}

}  // namespace qv::app::commands
