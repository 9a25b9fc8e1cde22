// A table with a cap per group (a console's address) and in total, the oldest out first: a new
// entry that finds its group, or the whole table, full takes the place of the oldest entry that
// may give way (of its own group when the group is full), or is refused when none may. What may
// give way is the caller's rule (candidates without an offer, say, but never an offer). An
// entry's age is its time stamp: when it was added, or when the caller last renewed it (the
// quietest out first). Pure: the caller brings the time.
#pragma once

#include "tesk/core/clock.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace tesk::core {

// The rule of a table where any entry may give way to a new one.
inline constexpr auto ANY_MAY_GIVE_WAY = [](const auto& /*entry*/) { return true; };

struct TableCaps {
  std::size_t per_group = 0;
  std::size_t total = 0;
};

template <class Key, class Group, class Value> class BoundedTable {
public:
  struct Entry {
    Group group;
    Clock::time_point stamp; // added, or last renewed; the earliest gives way first
    Value value;
  };
  using Map = std::map<Key, Entry>;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  explicit BoundedTable(TableCaps caps) : caps_(caps) {}

  // Adds `value` under `key` (which must not be in the table) stamped `added`; end() when there is
  // no room, `may_give_way(const Entry&)` naming the entries that may leave for it.
  template <class MayGiveWay>
  iterator add(Key key, Group group, Clock::time_point added, Value value,
               MayGiveWay may_give_way) {
    std::size_t in_group = 0;
    auto oldest = entries_.end();          // of all that may give way
    auto oldest_of_group = entries_.end(); // of those of `group`
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      const bool own = it->second.group == group;
      in_group += own ? 1U : 0U;
      if (!may_give_way(std::as_const(it->second))) continue;
      if (oldest == entries_.end() || it->second.stamp < oldest->second.stamp) oldest = it;
      if (own &&
          (oldest_of_group == entries_.end() || it->second.stamp < oldest_of_group->second.stamp))
        oldest_of_group = it;
    }
    const auto make_room = [&](iterator leaving) {
      if (leaving == entries_.end()) return false;
      entries_.erase(leaving);
      ++given_way_;
      return true;
    };
    if (in_group >= caps_.per_group) {
      if (!make_room(oldest_of_group)) return entries_.end();
    } else if (entries_.size() >= caps_.total) {
      if (!make_room(oldest)) return entries_.end();
    }
    return entries_.emplace(std::move(key), Entry{std::move(group), added, std::move(value)}).first;
  }

  iterator find(const Key& key) { return entries_.find(key); }
  const_iterator find(const Key& key) const { return entries_.find(key); }
  iterator erase(iterator at) { return entries_.erase(at); }
  std::size_t erase(const Key& key) { return entries_.erase(key); }
  template <class Predicate> void erase_if(Predicate predicate) {
    std::erase_if(entries_, [&](const auto& one) { return predicate(one.second); });
  }
  void clear() { entries_.clear(); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  // Entries that left to make room for a new one, since the start.
  [[nodiscard]] std::uint64_t given_way() const { return given_way_; }

private:
  TableCaps caps_;
  Map entries_;
  std::uint64_t given_way_ = 0;
};

} // namespace tesk::core
