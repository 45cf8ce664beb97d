// The test runtime's handle on a kernel object.
#pragma once

#include <wex/wex.h>

#include <memory>
#include <string>

namespace wex::test {

// Keeps one kernel hold, shared by its copies. No lock is held between its operations.
class Ref {
 public:
  Ref() = default;
  // Takes an object, or null, whose server was entered for `entered_for`, and leaves the server.
  Ref(wex_Object* object, wex_Class* entered_for);

  // Any form of reference. The first ends the process if the text names no object.
  static Ref Of(const std::string& text, wex_Class* type);
  static Ref Of(const std::string& text, wex_Class* type, wex_Error* err);

  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const Ref&) const = default;

  wex_Object* get() const { return object_.get(); }
  wex_Server* server() const { return wex_ServerOfObject(get()); }
  wex_Class* type() const { return wex_ClassOfObject(get()); }

  // The string binding handle; empty when none can be formed.
  std::string Handle() const;

  // Enters the server for the object's type, as the entry points that leave it want, and gives the object.
  wex_Object* Enter() const;

  uint32_t SizeOf(wex_Call* call, bool discriminant, wex_Class* static_type, wex_Error* err) const;

 private:
  std::shared_ptr<wex_Object> object_;
};

}  // namespace wex::test
