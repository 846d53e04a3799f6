#pragma once
// The media cache's settings: the two platform hosts whose paths have rules
// of their own, and in test builds the loopback routes that let a test serve
// those (or any) host names from a local server.
//
// Plain data, fixed when the service is built; read from any thread.

#include <string>
#include <utility>
#include <vector>

namespace qv::media_cache {

struct MediaCacheSettings {
  // Lower-case host names, compared byte for byte with a parsed URL's host.
  std::string cdn_host = "storage.quorvane.com";
  std::string site_host = "www.quorvane.com";
#ifdef QV_TEST_BUILD
  // Host name -> loopback port: requests for https://HOST/ go to
  // 127.0.0.1:PORT, and exactly 127.0.0.1:PORT passes the connect filter.
  std::vector<std::pair<std::string, int>> loopback_routes;
#endif
};

}  // namespace qv::media_cache
