#include "shared/text/TextFilter.h"

#include <unordered_map>

#include "errors/ExceptionHandler.h"
#include "platform/regexp/ScriptRegExp.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/text/BString.h"
#include "shared/text/HtmlDecode.h"
#include "shared/text/TextReplace.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kTwoBreaks = QStringLiteral("\r\n\r\n");

const QString kScriptBlockPattern = QStringLiteral("<script[^>]*>.*</ *script[^>]*>");

// One markup step of the HTML-to-text conversion. Plain steps replace a fixed
// text without case and keep blanks at the ends; pattern steps go through
// RunRegExReplace and so trim. `tag` names the element the step belongs to:
// ConvertHtmlToTextExcept skips the steps of kept elements.
struct MarkupStep {
    QString tag;
    bool plain;
    QString find;
    QString replaceWith;
};

const std::vector<MarkupStep>& markupSteps()
{
    static const std::vector<MarkupStep> steps = {
        {"P", true, "<P>", kTwoBreaks},
        {"P", false, "<[Pp] [^>]*>", kTwoBreaks},
        {"BR", true, "<BR>", kCrLf},
        {"BR", false, "<[Bb][Rr] [^>]*>", kCrLf},
        {"B", false, "<[Bb] [^>]*>", kTwoBreaks},
        {"LI", true, "<LI>", kCrLf + "-"},
        {"LI", false, "<[Ll][Ii] [^>]*>", kCrLf + "-"},
        {"TD", false, "</ *[Tt][Dd][^>]*>", " "},
        {"TR", false, "</ *[Tt][Rr][^>]*>", kCrLf},
        {"TABLE", false, "<Table[^>]*>", kCrLf},
        {"TABLE", false, "</ *Table[^>]*>", kCrLf},
        {"DIV", false, "<Div[^>]*>", kCrLf},
        {"DIV", false, "</ *Div[^>]*>", kCrLf},
        {"SPAN", false, "<Span[^>]*>", " "},
        {"SPAN", false, "</ *Span[^>]*>", " "},
    };
    return steps;
}

QString applyMarkupStep(const TextFilter& filter, const QString& text, const MarkupStep& step)
{
    if (!step.plain)
        return filter.RunRegExReplace(text, step.find, step.replaceWith);
    return replaceAll(text, step.find, step.replaceWith, Qt::CaseInsensitive);
}

// The closing steps of both conversions: each an exact, single left-to-right
// pass, never repeated (four blanks become two, four breaks become three).
QString foldBlanksAndBreaks(QString text)
{
    text = replaceAll(text, QStringLiteral("  "), QStringLiteral(" "));
    text = replaceAll(text, kCrLf + u' ', kCrLf);
    return replaceAll(text, kCrLf + kCrLf + kCrLf, kTwoBreaks);
}

// What a global replace of "<[^>]*>" by nothing leaves, in one pass: every
// "<" that has a ">" after it goes with the text up to that first ">". Once a
// "<" has none, no later one has either. TEXTONLY runs this on every value,
// where a pattern pass costs several times more. Like the pattern pass, it
// gives a null string when nothing is left.
QString withoutTags(const QString& text)
{
    if (text.isEmpty())
        return QString();
    qsizetype open = text.indexOf(u'<');
    if (open < 0)
        return text;
    const QStringView view(text);
    QString out;
    qsizetype copied = 0;  // text before this position is already in out
    while (open >= 0) {
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        if (out.isNull())
            out.reserve(text.size() - (close + 1 - open));
        out += view.mid(copied, open - copied);
        copied = close + 1;
        open = text.indexOf(u'<', copied);
    }
    if (copied == 0)
        return text;
    out += view.mid(copied);
    return out.isEmpty() ? QString() : out;
}

std::shared_ptr<const IUriServices>& uriServicesSlot()
{
    static std::shared_ptr<const IUriServices> services;
    return services;
}

}  // namespace

const QString& TextFilter::tagList()
{
    static const QString tags = QStringLiteral(
        "a,abbr,acronym,address,applet,area,b,base,basefont,bdo,big,blockquote,body,br,button,caption,"
        "center,cite,code,col,colgroup,dd,del,dir,div,dfn,dl,dt,em,fieldset,font,form,frame,frameset,"
        "h1,h2,h3,h4,h5,h6,head,hr,html,i,iframe,img,input,ins,isindex,kbd,label,legend,li,link,map,"
        "menu,meta,noframes,noscript,object,ol,optgroup,option,p,param,pre,q,s,samp,script,select,"
        "small,span,strike,strong,style,sub,sup,table,tbody,td,textarea,tfoot,th,thead,title,tr,tt,u,"
        "ul,var,xmp");
    return tags;
}

void TextFilter::setUriServices(std::shared_ptr<const IUriServices> services)
{
    uriServicesSlot() = std::move(services);
}

std::shared_ptr<const IUriServices> TextFilter::uriServices() { return uriServicesSlot(); }

QString TextFilter::GetUrl(const QString& text, const QString& SrcUrl) const
{
    GM_TRY {
        const std::shared_ptr<const IUriServices> services = uriServicesSlot();
        if (!services)
            raiseRuntime(91, QStringLiteral("TextFilter"));

        // A base that fails to parse keeps the parts read before the failure.
        const std::shared_ptr<IUriRef> base = services->NewUri();
        if (!SrcUrl.isEmpty()) {
            try {
                base->Parse(SrcUrl, nullptr);
            } catch (...) {
            }
        }

        QString link = RunRegExReplace(text, QStringLiteral("href[\\s]*=[\\s]*[\"' ]*"), QString());
        link = RunRegExReplace(link, QStringLiteral("src[\\s]*=[\\s]*[\"' ]*"), QString());
        link = RunRegExReplace(link, QStringLiteral("[\"' >]"), QString());
        // The text is page source: its entities are decoded here, once, as
        // HTML decodes an attribute; the address reader decodes none.
        link = htmlDecode(link);

        const std::shared_ptr<IUriRef> uri = services->NewUri();
        try {
            uri->Parse(link, base.get());
        } catch (...) {
        }

        QString external;
        try {
            const std::shared_ptr<BString> form = uri->ToExternalForm();
            if (!form)
                return QString();
            external = form->ToString();
        } catch (...) {
            return QString();
        }

        switch (services->GetResourceType(external, nullptr)) {
        case ResourceType::http:
        case ResourceType::FileSystem:
        case ResourceType::FTP:
            return external;
        case ResourceType::email:
        case ResourceType::Unknown:
        case ResourceType::Invalid:
            break;
        }
        return QString();
    }
    GM_CATCH("TextFilter.GetUrl(text,SrcUrl)", text, SrcUrl)
}

QString TextFilter::GetUSPhones(const QString& text) const
{
    GM_TRY {
        return RunRegExMatch(
            text,
            QStringLiteral("([0-9][0-9][0-9].?.?.?[0-9][0-9][0-9].?.?.?[0-9][0-9][0-9][0-9].?.?x.?.?.?"
                           "[0-9]?[0-9]?[0-9]?[0-9]?[0-9])|([0-9][0-9][0-9].?.?.?[0-9][0-9][0-9].?.?.?"
                           "[0-9][0-9][0-9][0-9])"),
            true);
    }
    GM_CATCH("TextFilter.GetUSPhones(text)", text)
}

QString TextFilter::RemoveAllHtml(const QString& text) const
{
    GM_TRY { return RemoveHTMLLiterals(RemoveHtmlTags(text)); }
    GM_CATCH("TextFilter.RemoveAllHtml(text)", text)
}

QString TextFilter::RemoveHtmlTags(const QString& text) const
{
    GM_TRY { return rt::Trim(withoutTags(text)); }
    GM_CATCH("TextFilter.RemoveHtmlTags(text)", text)
}

QString TextFilter::BetterRemoveHtmlTags(const QString& text) const
{
    GM_TRY {
        const QString withoutScripts = RunRegExReplace(text, kScriptBlockPattern, QString());
        return RunRegExReplace(
            withoutScripts,
            QStringLiteral("<[^>]*[\"][^\"]*[\"][^>]?>|<[^>]*['][^']*['][^>]?>|<[^>]+>"), QString());
    }
    GM_CATCH("TextFilter.BetterRemoveHtmlTags(text)", text)
}

QString TextFilter::RemoveHtmlComments(const QString& text) const
{
    GM_TRY { return BetterRemoveHtmlTags(RunRegExReplace(text, QStringLiteral("<!--.*-->"), QString())); }
    GM_CATCH("TextFilter.RemoveHtmlComments(text)", text)
}

QString TextFilter::RemoveHTMLLiterals(const QString& text) const
{
    GM_TRY { return htmlDecode(text); }
    GM_CATCH("TextFilter.RemoveHTMLLiterals(text)", text)
}

QString TextFilter::ConvertHtmlToText(const QString& text) const
{
    GM_TRY {
        QString out = text;
        for (const MarkupStep& step : markupSteps())
            out = applyMarkupStep(*this, out, step);
        out = BetterRemoveHtmlTags(out);
        out = RemoveHTMLLiterals(out);
        return foldBlanksAndBreaks(out);
    }
    GM_CATCH("TextFilter.ConvertHtmlToText(text)", text)
}

QString TextFilter::ConvertHtmlToTextExcept(const QString& text, const QString& IgnoreTagsCSV) const
{
    GM_TRY {
        QString names = IgnoreTagsCSV;
        names.remove(u'<').remove(u'>').remove(u'/');
        const Dictionary kept = CSVToDictionary(names);
        const Dictionary all = CSVToDictionary(tagList());

        QString out = text;
        for (const MarkupStep& step : markupSteps()) {
            if (!kept.exists(step.tag))
                out = applyMarkupStep(*this, out, step);
        }
        if (!kept.exists(QStringLiteral("SCRIPT")))
            out = RunRegExReplace(out, kScriptBlockPattern, QString());

        // The removable names, from the last of the tag list back to the first.
        QStringList removable;
        for (const Variant& key : all.keys()) {
            if (!kept.exists(key))
                removable << key.toString();
        }
        const QString list = removable.join(u'|');
        const QString pattern = "<[ /]*(" + list + ")[^>]*[\"][^\"]*[\"][^>]?>|<[ /]*(" + list +
                                ")[^>]*['][^']*['][^>]?>|<[ /]*(" + list + ")( [^>]*?>|>)";
        out = RunRegExReplace(out, pattern, QString());

        return foldBlanksAndBreaks(RemoveHTMLLiterals(out));
    }
    GM_CATCH("TextFilter.ConvertHtmlToTextExcept(text,IgnoreTagsCSV)", text, IgnoreTagsCSV)
}

QString TextFilter::GetNumbers(const QString& text) const
{
    GM_TRY { return RunRegExMatch(text, QStringLiteral("((\\.[0-9])|[0-9])*"), true); }
    GM_CATCH("TextFilter.GetNumbers(text)", text)
}

namespace {

// The e-mail addresses: a local part of words joined by single dots, "@",
// then dotted words and a top-level name of 2 to 7 letters. The local part
// can only end where its longest run ends ("@" is no word character and no
// dot), so it is taken whole, with nothing kept to backtrack into. Where a
// search at a word fails, so does every later start in the same dotted run
// (each reaches the same end, where "@" is missing), so a start is tried
// only where such a run begins: at the search's own start (\G, or just after
// it past a dot), or after no word character and no word followed by a dot.
// The same matches as "[\w-]+(?:\.[\w-]+)*@(?:[\w-]+\.)+[a-zA-Z]{2,7}",
// which searched every position of a long dotted run with no "@" to the
// run's end: a line of "a.a.a." took quadratic time.
const QString& emailPattern()
{
    static const QString pattern =
        QStringLiteral("(?:\\G|(?<=\\G\\.)|(?<![\\w-])(?<![\\w-]\\.))[\\w-]++(?:\\.[\\w-]++)*+@(?:[\\w-]+\\.)+[a-zA-Z]{2,7}");
    return pattern;
}

}  // namespace

QString TextFilter::GetEmails(const QString& text) const
{
    GM_TRY { return RunRegExMatch(text, emailPattern(), true); }
    GM_CATCH("TextFilter.GetEmails(text)", text)
}

namespace {

// The filters' compiled expressions (case-insensitive), kept per pattern and
// mode for the thread: a column type runs the same few patterns on every
// field of every row, and compiling one costs far more than matching it on
// a field's text. Each pass keeps its own time budget. The cache is bounded;
// nothing that runs during a match can reach it again.
ScriptRegExp& filterRegExp(const QString& pattern, bool global)
{
    constexpr size_t kMaxCached = 64;
    thread_local std::unordered_map<QString, ScriptRegExp> cache[2];
    auto& byPattern = cache[global ? 1 : 0];
    auto it = byPattern.find(pattern);
    if (it == byPattern.end()) {
        if (byPattern.size() >= kMaxCached)
            byPattern.clear();
        ScriptRegExp re;
        re.setPattern(pattern);
        re.setIgnoreCase(true);
        re.setGlobal(global);
        it = byPattern.emplace(pattern, std::move(re)).first;
    }
    return it->second;
}

}  // namespace

QString TextFilter::RunRegExMatch(const QString& text, const QString& Pattern, bool matchAll) const
{
    GM_TRY {
        ScriptRegExp& re = filterRegExp(Pattern, matchAll);
        QString joined;
        for (const ScriptMatch& match : re.Execute(text)) {
            if (!match.Value.isEmpty())
                joined += match.Value + QStringLiteral("  ");
        }
        return rt::Trim(joined);
    }
    GM_CATCH("TextFilter.RunRegExMatch(text,Pattern,matchAll)", text, Pattern, matchAll)
}

QString TextFilter::RunRegExReplace(const QString& text, const QString& Pattern,
                                    const QString& Replacement) const
{
    GM_TRY {
        return rt::Trim(filterRegExp(Pattern, true).Replace(text, Replacement));
    }
    GM_CATCH("TextFilter.RunRegExReplace(text,Pattern,Replacement)", text, Pattern, Replacement)
}

Dictionary TextFilter::CSVToDictionary(const QString& csv) const
{
    GM_TRY {
        Dictionary names;
        const QStringList pieces = rt::Split(csv, QStringLiteral(","));
        for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
            const QString key = rt::UCase(pieces[i]);
            if (!names.exists(key))
                names.add(key, key);
        }
        return names;
    }
    GM_CATCH("TextFilter.CSVToDictionary(csv)", csv)
}
