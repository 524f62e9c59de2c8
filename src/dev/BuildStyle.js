.pragma library
// Shared by the build views: the running-build colour and each result's icon and colour.

var buildBlue = Qt.rgba(0.35, 0.65, 1.0, 1)

function resultSymbol(result) {
    if (!result)
        return "hammer.fill"
    switch (result.statusName) {
    case "failed": return "xmark.octagon.fill"
    case "cancelled": return "stop.circle.fill"
    default: return result.warnings >= 1 ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
    }
}

function resultColor(result) {
    if (!result)
        return Qt.rgba(1, 1, 1, 0.55)
    switch (result.statusName) {
    case "failed": return "#ff453a"
    case "cancelled": return Qt.rgba(1, 1, 1, 0.55)
    default: return result.warnings >= 1 ? "#ffd60a" : "#30d158"
    }
}

// "just now", "5 minutes ago", "2 hours ago", "3 days ago".
function relativeDate(date, now) {
    var seconds = Math.max(0, Math.floor((now - date.getTime()) / 1000))
    function unit(n, one) { return n + " " + one + (n === 1 ? "" : "s") + " ago" }
    if (seconds < 60) return seconds < 5 ? "now" : unit(seconds, "second")
    if (seconds < 3600) return unit(Math.floor(seconds / 60), "minute")
    if (seconds < 86400) return unit(Math.floor(seconds / 3600), "hour")
    return unit(Math.floor(seconds / 86400), "day")
}
