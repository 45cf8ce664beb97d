// A doubly linked list whose links lie in its members, so that joining and leaving it cost no allocation
// and no search. A record derives from one ListLink for each list that it can be in.
#pragma once

#include "runtime/error.h"

namespace wex {

template <class Tag>
struct ListLink {
  ListLink* previous = nullptr;
  ListLink* next = nullptr;
};

// Owns nothing. The member that a loop is looking at may leave the list, or be freed, within that turn.
template <class T, class Tag = T>
class IntrusiveList {
  using Link = ListLink<Tag>;

 public:
  class Iterator {
   public:
    explicit Iterator(Link* link) : link_(link), next_(link ? link->next : nullptr) {}
    T& operator*() const { return static_cast<T&>(*link_); }
    Iterator& operator++() { return *this = Iterator(next_); }
    bool operator!=(const Iterator& other) const { return link_ != other.link_; }

   private:
    Link* link_;
    Link* next_;
  };

  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(nullptr); }
  bool empty() const { return first_ == nullptr; }
  T* first() const { return static_cast<T*>(first_); }
  T* last() const { return static_cast<T*>(last_); }
  static T* After(Link& member) { return static_cast<T*>(member.next); }

  void PushFront(Link& member) { Insert(member, nullptr, first_); }
  void PushBack(Link& member) { Insert(member, last_, nullptr); }

  void Remove(Link& member) {
    WEX_ASSERT(Forward(member.previous) == &member && Backward(member.next) == &member, "not in this list");
    Forward(member.previous) = member.next;
    Backward(member.next) = member.previous;
    member = {};
  }

 private:
  // The pointer that leads on from a member, or into the list where there is none.
  Link*& Forward(Link* from) { return from ? from->next : first_; }
  Link*& Backward(Link* from) { return from ? from->previous : last_; }

  void Insert(Link& member, Link* previous, Link* next) {
    member = {previous, next};
    Forward(previous) = Backward(next) = &member;
  }

  Link* first_ = nullptr;
  Link* last_ = nullptr;
};

}  // namespace wex
