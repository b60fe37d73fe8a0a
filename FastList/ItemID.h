#pragma once

#include "FastList/FastListHash.h"

#include <type_traits>
#include <unordered_set>
#include <utility>

namespace fastlist {

// The type of an item's `id`: each item the list shows has one, of a type
// FastListHash can hash.
template <class Item> using ItemID = std::remove_cvref_t<decltype(std::declval<const Item&>().id)>;

// A set of item IDs, as a selection holds them.
template <class Item> using ItemIDSet = std::unordered_set<ItemID<Item>, FastListHash>;

} // namespace fastlist
