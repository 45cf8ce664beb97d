#include "names/client.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <sstream>

namespace wex::test {
namespace {

constexpr size_t kHeaderSize = 12;

void PutName(Cdr& out, const std::string& name) {
  out.Long(name.empty() ? 0 : std::ranges::count(name, '/') + 1);
  std::istringstream components(name.empty() ? "" : name + '/');
  for (std::string component; std::getline(components, component, '/');) {
    const size_t dot = component.find('.');
    out.String(component.substr(0, dot)).String(dot == std::string::npos ? "" : component.substr(dot + 1));
  }
}

// Stands at the host.
CdrReader IiopProfileOf(const ObjectRef& object) {
  const auto iiop = std::ranges::find(object.profiles, 0U, &Cdr::Profile::tag);
  Require(iiop != object.profiles.end(), "finding an IIOP profile");
  return {iiop->body, 3};
}

std::string ExceptionIn(CdrReader& in) {
  const std::string id = in.String();
  const size_t start = id.rfind('/') + 1;
  std::string name = id.substr(start, id.rfind(':') - start);
  if (name == "NotFound") {
    name += std::array{" missing_node ", " not_context ", " not_object "}.at(in.Long());
    name += in.Name();
  } else if (name == "CannotProceed") {
    in.Object();
    name += " " + in.Name();
  }
  return name;
}

}  // namespace

ObjectRef ObjectRef::At(uint16_t port, const std::string& key, const std::string& type_id) {
  const std::string no_components = std::string((4 - key.size() % 4) % 4, '\0') + Word(0);
  return {type_id, {{0, IiopProfile("127.0.0.1", port, key, 2).body + no_components}}};
}

ObjectRef ObjectRef::FromText(const std::string& text) {
  Require(text.starts_with("IOR:01"), ("reading \"" + text + "\" as an IOR").c_str());
  return CdrReader(FromHex(text.substr(4)), 1).Object();
}

std::string ObjectRef::key() const {
  CdrReader in = IiopProfileOf(*this);
  in.String();
  in.Number(2);
  return in.Counted();
}

std::string ObjectRef::host() const { return IiopProfileOf(*this).String(); }

uint16_t ObjectRef::port() const {
  CdrReader in = IiopProfileOf(*this);
  in.String();
  return in.Number(2);
}

uint32_t CdrReader::Number(size_t width) {
  position_ = (position_ + width - 1) / width * width;
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t{static_cast<uint8_t>(bytes_.at(position_++))} << 8 * i;
  return value;
}

std::string CdrReader::Counted() {
  const uint32_t length = Long();
  return bytes_.substr(std::exchange(position_, position_ + length), length);
}

std::string CdrReader::String() {
  const std::string terminated = Counted();
  return terminated.substr(0, terminated.size() - 1);
}

ObjectRef CdrReader::Object() {
  ObjectRef object = {String()};
  for (uint32_t count = Long(); count > 0; --count) object.profiles.push_back({Long(), Counted()});
  return object;
}

std::string CdrReader::Name() {
  std::string name;
  for (uint32_t count = Long(); count > 0; --count) {
    name += String();
    if (const std::string kind = String(); !kind.empty()) name += "." + kind;
    if (count > 1) name += '/';
  }
  return name;
}

std::string CdrReader::Binding() {
  const std::string name = Name();
  return Long() == 1 ? name + '/' : name;
}

std::vector<std::string> CdrReader::Bindings() {
  std::vector<std::string> bindings(Long());
  for (std::string& binding : bindings) binding = Binding();
  return bindings;
}

Arguments NameOnly(const std::string& name) {
  return [=](Cdr& out) { PutName(out, name); };
}

Arguments NameAnd(const std::string& name, const ObjectRef& object) {
  return [=](Cdr& out) {
    PutName(out, name);
    out.Ior(object.type_id, object.profiles);
  };
}

Arguments Count(uint32_t how_many) {
  return [=](Cdr& out) { out.Long(how_many); };
}

std::string RequestTo(const std::string& key, const std::string& operation, const Arguments& arguments) {
  static uint32_t serial = 0;
  Cdr request = Cdr::Message(kRequest, kBig);
  request.Long(0).Long(++serial).Octet(1).Counted(key).String(operation).Counted("");
  if (arguments) arguments(request);
  return request;
}

bool IsReadable(const RawSocket& socket) {
  pollfd watched = {socket.fd(), POLLIN, 0};
  return poll(&watched, 1, 0) > 0;
}

Answer Client::Receive() {
  const std::string message = ReceiveMessage(socket_);
  CdrReader in(message, kHeaderSize);
  if (message.size() <= kHeaderSize) return {"closed", in};
  for (uint32_t contexts = in.Long(); contexts > 0; --contexts) {
    in.Long();
    in.Counted();
  }
  in.Long();  // the request's id
  return {in.Long() == 0 ? "ok" : ExceptionIn(in), std::move(in)};
}

Answer Client::Call(const ObjectRef& target, const std::string& operation, const Arguments& arguments) {
  socket_.Send(RequestTo(target.key(), operation, arguments));
  return Receive();
}

Answer Client::Call(const std::string& operation, const Arguments& arguments) {
  socket_.Send(RequestTo(root_, operation, arguments));
  return Receive();
}

std::string Client::Try(const std::string& operation, const std::string& name) {
  return Call(operation, NameOnly(name)).outcome;
}

std::string Client::Try(const std::string& operation, const std::string& name, const ObjectRef& object) {
  return Call(operation, NameAnd(name, object)).outcome;
}

ObjectRef Client::Get(const std::string& operation, const Arguments& arguments) {
  Answer answer = Call(operation, arguments);
  return answer.outcome == "ok" ? answer.results.Object() : ObjectRef();
}

std::vector<std::string> Client::List() { return Call("list", Count(UINT32_MAX)).results.Bindings(); }

void SilentServer::AwaitMessages(size_t count) {
  while (messages_ < count) {
    std::vector<pollfd> waits = {{listener_.fd(), POLLIN, 0}};
    for (const RawSocket& connection : connections_) waits.push_back({connection.fd(), POLLIN, 0});
    Require(poll(waits.data(), waits.size(), -1) > 0, "poll");
    for (size_t i = waits.size() - 1; i > 0; --i) {  // a connection that ends goes from the list
      if (waits[i].revents != 0) Read(i - 1);
    }
    if (waits.front().revents != 0) {
      connections_.push_back(listener_.Accept());
      unread_.emplace_back();
    }
  }
}

void SilentServer::Read(size_t connection) {
  std::array<char, 4096> bytes;
  const ssize_t count = read(connections_[connection].fd(), bytes.data(), bytes.size());
  if (count <= 0) {  // the caller has given up
    connections_.erase(connections_.begin() + static_cast<ptrdiff_t>(connection));
    unread_.erase(unread_.begin() + static_cast<ptrdiff_t>(connection));
    return;
  }
  std::string& unread = unread_[connection];
  unread.append(bytes.data(), count);
  while (unread.size() >= kHeaderSize && unread.size() >= kHeaderSize + WordAt(unread, 8)) {
    unread.erase(0, kHeaderSize + WordAt(unread, 8));
    ++messages_;
  }
}

}  // namespace wex::test
