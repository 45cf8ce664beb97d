// Seeds that cannot be recorded, because only other people's programs send such messages. Each is a script
// as an input spells it.
#pragma once

#include <string>
#include <vector>

namespace wex::fuzz {

struct Foreign {
  std::vector<std::string> requests = {};
  std::vector<std::string> replies = {};
};

Foreign ForeignSunRpc();
Foreign ForeignGiop();
Foreign ForeignHttp();
Foreign ForeignRecords();

// What a name service may say to the calls for an "iiopname:" reference.
std::vector<std::string> NameServiceReplies();

}  // namespace wex::fuzz
