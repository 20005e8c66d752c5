/*
 * Maps repository ids to representations, so that a value or an exception can be made from its id
 * alone. Lookup goes through the entries of one list and then through its parents, and the first
 * match wins. Since add() appends without looking for duplicates, a second entry for the same id
 * in one list stays hidden behind the first, while an entry here hides its parents' entry.
 */
#include "cindral/representation_list.h"

_Cindral_TxType* _Cindral_RepresentationList::create_exception_value(const _Cindral_String& repository_id) const {
  _Cindral_ValueHolder made = create_value(repository_id);
  if (made.object() != nullptr) return made.object();
  made.release_value();
  return nullptr;
}

_VEK_RepresentationList::_VEK_RepresentationList(const _VEK_RepresentationList& other, int32_t mode) {
  if (mode != CINDRAL_ADOPT) {
    // Copies no entries: the new list only points to other, which must outlive it.
    parent_ = &other;
    return;
  }
  parent_ = other.parent_;
  if (!entries_.set_length(other.entries_.length())) return;
  for (uint32_t i = 0; i < other.entries_.length(); ++i) entries_[i] = other.entries_[i];
}

_VEK_RepresentationList& _VEK_RepresentationList::instance() {
  static _VEK_RepresentationList list;
  return list;
}

const _Cindral_Representation* _VEK_RepresentationList::find(const _Cindral_String& repository_id) const {
  for (const _VEK_RepresentationList* list = this; list != nullptr; list = list->parent_) {
    for (uint32_t i = 0; i < list->entries_.length(); ++i) {
      const TaggedRep& entry = list->entries_[i];
      // Points into the list's own storage, so it must not be kept across clear().
      if (entry.repository_id == repository_id) return &entry.representation;
    }
  }
  return nullptr;
}

_Cindral_ValueHolder _VEK_RepresentationList::create_value(const _Cindral_String& repository_id) const {
  const _Cindral_Representation* found = find(repository_id);
  return found != nullptr ? found->create_value() : _Cindral_ValueHolder::make_empty();
}

bool _VEK_RepresentationList::add(const _Cindral_String& repository_id,
                                  const _Cindral_Representation& representation) {
  const uint32_t at = entries_.length();
  if (!entries_.set_length(at + 1)) return false;
  entries_[at] = {repository_id, representation};
  return true;
}

void _VEK_RepresentationList::clear() { entries_.set_length(0); }
