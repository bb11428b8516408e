/*
 * Builds control file names from the engine's name and the last part of the site, and keeps names
 * in use distinct by adding a number. Claim and Release share a table of names in use and one of
 * the next number to try for each plain name.
 */
#include "ControlFileNames.h"

#include <algorithm>

QByteArray LastPathPart(QByteArrayView s)
{
    // Without a slash the index is -1 and the whole text is taken; a trailing slash gives an empty
    // part.
    return s.sliced(s.lastIndexOf('/') + 1).toByteArray();
}

QByteArray ControlFileName(
    const QByteArray& engineName, QByteArrayView site, TListEncoding encoding)
{
    return AnsiToFileName(engineName + '_' + LastPathPart(site), encoding);
}

QByteArray ControlFileStem(const QByteArray& engineName, TListEncoding encoding)
{
    return AnsiToFileName(engineName + '_', encoding);
}

namespace {

// Where the number goes: before the extension, which is what follows the last "." after the stem.
qsizetype NumberAt(const QByteArray& name, qsizetype stem)
{
    const qsizetype dot = name.lastIndexOf('.');
    // A dot inside or right after the stem starts no extension: with stem 2, "E_a.html" becomes
    // "E_a (2).html", but "E_.x" becomes "E_.x (2)".
    return dot > stem ? dot : name.size();
}

} // namespace

QByteArray NumberedName(const QByteArray& name, qsizetype stem, int n)
{
    const qsizetype at = NumberAt(name, stem);
    return name.left(at) + " (" + QByteArray::number(n) + ')' + name.mid(at);
}

std::optional<int> NumberOfName(const QByteArray& candidate, const QByteArray& name, qsizetype stem)
{
    const qsizetype at = NumberAt(name, stem);
    const QByteArrayView head = QByteArrayView(name).first(at);
    const QByteArrayView tail = QByteArrayView(name).sliced(at);
    // The shortest number, such as " (2)", adds 4 characters; the size test also keeps head and
    // tail from overlapping in the candidate.
    if (!candidate.startsWith(head) || !candidate.endsWith(tail)
        || candidate.size() < name.size() + 4)
        return std::nullopt;
    const QByteArrayView number
        = QByteArrayView(candidate).sliced(at, candidate.size() - name.size());
    if (!number.startsWith(" (") || !number.endsWith(')'))
        return std::nullopt;
    const QByteArrayView digits = number.sliced(2, number.size() - 3);
    // As NumberedName writes a number: decimal digits, no sign, no leading zero.
    if (digits.isEmpty() || digits.size() > 9 || digits.front() == '0')
        return std::nullopt;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // The plain name counts as number 1, so written numbers begin at 2.
    if (n < 2)
        return std::nullopt;
    return n;
}

void TControlFileNames::Clear()
{
    m_claimed.clear();
    m_nextNumber.clear();
}

QByteArray TControlFileNames::Claim(const QByteArray& name, qsizetype stem)
{
    if (!m_claimed.contains(name)) {
        m_claimed.insert(name, { name, 1 });
        return name;
    }
    int& next = m_nextNumber[name];
    for (next = std::max(next, 2);; ++next) {
        QByteArray numbered = NumberedName(name, stem, next);
        // A numbered form may itself have been claimed as a plain name; it is then skipped.
        if (!m_claimed.contains(numbered)) {
            m_claimed.insert(numbered, { name, next });
            ++next;
            return numbered;
        }
    }
}

void TControlFileNames::Release(const QByteArray& name)
{
    const auto claim = m_claimed.constFind(name);
    if (claim == m_claimed.constEnd())
        return;
    if (claim->Number > 1) {
        // Its number is the lowest free one again, unless a lower one is.
        int& next = m_nextNumber[claim->Name];
        // With 2, 3 and 4 in use, releasing 3 takes next from 5 back to 3.
        next = std::min(next, claim->Number);
    }
    m_claimed.erase(claim);
}
