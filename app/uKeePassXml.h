// Entries of the unencrypted XML export of KeePass-style password managers.
#pragma once

#include <vector>

#include <QByteArray>

#include "app/uExchangeEntry.h"

// Reads <KeePassFile>: every <Entry> of the groups below <Root>, outside <History> and the recycle bin
// group of <Meta>. An entry of the top group has no category; one in a group below it takes that group's
// <Name> as its category. The strings Title, UserName, Password, URL and Notes fill description, user
// name, password, link and notes; every other non-empty string is added to the notes as "Key: Value".
// <Times> with <Expires>True and <ExpiryTime> gives the expiry date (in local time). Each entry's source
// is "element <Entry> at line N". The older form, <pwlist> of <pwentry> elements (group, title, username,
// url, password, notes, expiretime with expires="true"), is read as well; there the group is the category.
// Throws EExchangeError naming the element or the line: XML that is not
// well-formed, another root element, a value still protected (encrypted), a time that cannot be read,
// and whatever ValidateExchangeEntry refuses.
[[nodiscard]] std::vector<TExchangeEntry> KeePassXmlToEntries(const QByteArray& bytes);
