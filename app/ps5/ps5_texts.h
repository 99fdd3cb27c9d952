/*
 * Holds the Persian messages that pairing, streaming and installing hand back as their error
 * texts. Some are whole messages and others are pieces joined by the code that uses them, so a
 * space at either end is part of the text. The views point at literals and stay valid for the
 * whole run.
 */
#pragma once
// The remote-play texts the player reads, byte for byte as the pages show them.
#include <string_view>

namespace quorin {

inline constexpr std::string_view kClientMissingText = "برنامهٔ ریموت (velkor-chiaki) هنوز روی این کامپیوتر نیست.";
// Given when no manifest address returned readable JSON.
inline constexpr std::string_view kManifestNotFoundText = "برنامهٔ ریموت روی سرور ولکور پیدا نشد؛ کمی بعد دوباره امتحان کنید.";
// Given when the manifest arrived but lacks its download address or its signature.
inline constexpr std::string_view kClientNotReadyText = "برنامهٔ ریموت هنوز آماده نیست.";
// For a download refused or failed before its body counts: no response head, an HTTP error or a
// size over the limit.
inline constexpr std::string_view kDownloadFailedText = "دانلود برنامهٔ ریموت انجام نشد؛ اینترنت را بررسی کنید.";
// For a transfer that broke off after the response head had arrived.
inline constexpr std::string_view kDownloadCutText = "دانلود برنامهٔ ریموت نیمهکاره ماند؛ دوباره امتحان کنید.";
inline constexpr std::string_view kSignatureFailedText = "فایل برنامهٔ ریموت امضای ولکور را نداشت؛ نصب نشد.";
// Also given when the unpacked folder could not be moved into place.
inline constexpr std::string_view kUnpackFailedText = "باز کردن برنامهٔ ریموت انجام نشد.";
inline constexpr std::string_view kClientInUseText = "برنامهٔ ریموت باز است؛ آن را ببندید و دوباره امتحان کنید.";
// The digit count is written into the text and has to agree with the length check in pair_ps5.
inline constexpr std::string_view kPinDigitsText = "عدد Pair Device باید ۸ رقم باشد.";
// Ends in a colon and a space because the system's error text is appended directly.
inline constexpr std::string_view kClientStartFailedText = "برنامهٔ ریموت باز نشد: ";
// Given when the client left no readable result file, whether it ended by itself or was stopped.
inline constexpr std::string_view kClientNoAnswerText = "برنامهٔ ریموت جواب نداد. برنامهٔ ولکور را ببندید، دوباره باز کنید و با عدد تازهٔ Pair Device دوباره امتحان کنید.";
// The client reported success, but one of the two keys was missing or empty.
inline constexpr std::string_view kNoKeysText = "PS5 کلید وصل شدن را نداد؛ دوباره امتحان کنید.";
inline constexpr std::string_view kPairArgsText = "آیدی یا عدد درست نبود.";
inline constexpr std::string_view kPairTimeoutText = "PS5 جواب نداد. روشن باشد، روی همین شبکه باشد و صفحهٔ Pair Device باز باشد.";
// The fallback for a failure that the client names neither "args" nor "timeout".
inline constexpr std::string_view kPairFailedText = "PS5 وصل نشد. عدد Pair Device را دوباره بگیرید (هر عدد ۵ دقیقه کار میکند) و مطمئن شوید در PS5 با همان حسابی وارد شدهاید که آیدیاش را اینجا نوشتید: حساب اصلی (دستهٔ PS5 وصل به کامپیوتر) یا حساب دوم (دسته وصل به PS5).";
inline constexpr std::string_view kNotPairedText = "اول PS5 را وصل کنید.";
// Names about 40 seconds, so it has to change together with the deadline in start_ps5_stream.
inline constexpr std::string_view kStreamTimeoutText = "PS5 در زمان مشخص (حدود ۴۰ ثانیه) جواب نداد.";
// This and the following explanations are picked by the needle table in ps5_stream.cpp and stand
// between the opening sentence and the checklist.
inline constexpr std::string_view kExplainInUse = "ریموت پلی همین الان جای دیگری روی این PS5 باز است (برنامهٔ ولکور روی گوشی، PS Remote Play سونی یا دستگاهی دیگر). آن را ببندید و دوباره «شروع بازی» را بزنید.";
inline constexpr std::string_view kExplainUnknownPc = "PS5 این کامپیوتر را دیگر نمیشناسد. «قطع اتصال و وصل کردن دوباره» را بزنید و با «حساب دوم» دوباره Pair Device کنید.";
inline constexpr std::string_view kExplainRemotePlayOff = "Remote Play برای «حساب دوم» روشن نیست. در PS5: Settings › System › Remote Play › Enable Remote Play را روشن کنید و کلید کنار «حساب دوم» (همان حسابی که با آن Pair Device زدید) را هم روشن کنید؛ هر حساب کلید جدای خودش را دارد.";
inline constexpr std::string_view kExplainVersion = "نسخهٔ ریموت پلی PS5 با برنامه جور نیست. PS5 را بهروز کنید (Settings › System › System Software).";
inline constexpr std::string_view kExplainCrashed = "ریموت پلی روی PS5 خطا داد. PS5 را یک بار کامل خاموش و روشن کنید (Power › Restart PS5).";
inline constexpr std::string_view kExplainNoReach = "به PS5 نرسیدیم.";
inline constexpr std::string_view kExplainRefused = "PS5 شروع ریموت پلی را قبول نکرد.";
inline constexpr std::string_view kGameNotOpenedText = "بازی باز نشد.";
// Begins with a space because it is appended straight after kGameNotOpenedText.
inline constexpr std::string_view kNotOnNetworkText = " PS5 روی شبکه پیدا نشد.";
// The heading of the checklist. Its lines are joined by newlines in the order of their names, and
// the numbers are part of the texts, so a new line means renumbering the later ones.
inline constexpr std::string_view kChecklist0 = "اینها را بررسی کنید:";
inline constexpr std::string_view kChecklist1 = "۱) PS5 روشن یا در حالت استراحت باشد (نه کاملاً خاموش).";
inline constexpr std::string_view kChecklist2 = "۲) کامپیوتر و PS5 به یک مودم (یا یک هاتاسپات) وصل باشند و VPN کامپیوتر خاموش باشد.";
inline constexpr std::string_view kChecklist3 = "۳) در PS5: Settings › System › Remote Play › Enable Remote Play روشن باشد، و کلید کنار «حساب دوم» هم روشن باشد.";
inline constexpr std::string_view kChecklist4 = "۴) ریموت پلی جای دیگری باز نباشد (برنامهٔ ولکور روی گوشی یا PS Remote Play سونی).";
inline constexpr std::string_view kChecklist5 = "۵) PS5 را یک بار کامل خاموش و روشن کنید و دوباره «شروع بازی» را بزنید.";
inline constexpr std::string_view kChecklist6 = "اگر باز هم نشد: «راهنما» › «پشتیبانی»، متن همین پیام را برای ما بفرستید.";
inline constexpr std::string_view kPairNeedsAccountText = "اول آیدی PSN (حساب اصلی یا حساب دوم) را بنویسید و «پیدا کردن حساب» را بزنید.";
// Our own: an address from the page that is no dotted IPv4 address, and a
// pairing whose record could not be stored (followed by the system's text).
inline constexpr std::string_view kBadHostText = "نشانی PS5 درست نیست؛ دوباره «پیدا کردن PS5» را بزنید.";
inline constexpr std::string_view kPairSaveFailedText = "وصل شد ولی ذخیره نشد؛ دوباره امتحان کنید: ";

}  // namespace quorin
