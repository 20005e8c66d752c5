/*
 * Turns a record's member table into its two run-time views: the IDL struct type object and the
 * text dump. Names and types are gathered in table order, so entry i of both describes the same
 * member. A dump walks the same table, adds each offset to the start of the fields and hands the
 * address to that member's form, which comes back here for nested records.
 */
#include "scan/record.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

_Cindral_String repository_id_of(const char* name) {
  return _Cindral_String(("IDL:" + std::string(name) + ":1.0").c_str());
}

std::vector<_Cindral_String> names_of(const _VEK_RecordLayout& layout) {
  std::vector<_Cindral_String> names;
  for (uint32_t i = 0; i < layout.count; ++i) names.emplace_back(layout.members[i].name);
  return names;
}

std::vector<_Cindral_TypeRef> types_of(const _VEK_RecordLayout& layout) {
  std::vector<_Cindral_TypeRef> types;
  for (uint32_t i = 0; i < layout.count; ++i) types.push_back(layout.members[i].form->type());
  return types;
}

// Image data and tone maps are cut short in a dump.
constexpr uint32_t kDumpedOctets = 16;

}  // namespace

// type_ is declared before ref_, so it is complete when ref_ receives its address.
_VEK_RecordType::_VEK_RecordType(const _VEK_RecordLayout& layout)
    : type_(repository_id_of(layout.name), _Cindral_String(layout.name), names_of(layout), types_of(layout), 0),
      ref_(&type_) {}

void vek_dump_record(std::string& out, const _VEK_RecordLayout& layout, const void* fields) {
  out += layout.name;
  out += " {";
  for (uint32_t i = 0; i < layout.count; ++i) {
    const _VEK_Member& member = layout.members[i];
    out += i == 0 ? " " : ", ";
    out += member.name;
    out += ": ";
    member.form->dump(static_cast<const char*>(fields) + member.offset, out);
  }
  out += " }";
}

void vek_dump_number(std::string& out, int64_t value) { out += std::to_string(value); }

void vek_dump_octets(std::string& out, const unsigned char* octets, uint32_t count) {
  out += '<' + std::to_string(count) + " octets";
  const uint32_t shown = count < kDumpedOctets ? count : kDumpedOctets;
  // A null buffer prints only its count. For 256 octets, 16 appear in hex and " ..." follows; for
  // exactly 16 nothing is cut.
  for (uint32_t i = 0; i < shown && octets != nullptr; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", octets[i]);
    out += hex;
  }
  if (shown < count) out += " ...";
  out += '>';
}
