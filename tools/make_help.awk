# make help: every phony target of the Makefile, each with the first sentence of
# the comment just above one of its rules (up to a full stop or a semicolon
# outside brackets), in the order of their first rules. A variable set between
# the comment and the rule (WEB_PORT ?= ...) is part of what the comment tells.
function first_sentence(text,    i, c, depth) {
  depth = 0
  for (i = 1; i <= length(text); i++) {
    c = substr(text, i, 1)
    if (c == "(") depth++
    else if (c == ")" && depth > 0) depth--
    else if (depth == 0 && (c == ";" || (c == "." && (i == length(text) || substr(text, i + 1, 1) == " "))))
      return substr(text, 1, i - 1)
  }
  return text
}

/^\.PHONY:/ || (continued && /^[ \t]/) {
  line = $0
  sub(/^\.PHONY:/, "", line)
  continued = sub(/\\$/, "", line)
  n = split(line, names, /[ \t]+/)
  for (i = 1; i <= n; i++)
    if (names[i] != "") phony[names[i]] = 1
  comment = ""
  next
}
{ continued = 0 }

/^#/ {
  text = $0
  sub(/^#[ \t]?/, "", text)
  comment = comment == "" ? text : comment " " text
  next
}

/^[A-Za-z_][A-Za-z0-9_]*[ \t]*[:?+]?=/ { next }
# A target's own variable (release: export ...) is no rule to describe.
/^[^#=]*:[^=]*=/ { comment = ""; next }

/^[A-Za-z0-9][A-Za-z0-9_.-]*( [A-Za-z0-9_.-]+)*[ \t]*:([^=]|$)/ {
  split($0, rule, ":")
  n = split(rule[1], names, /[ \t]+/)
  for (i = 1; i <= n; i++) {
    if (!(names[i] in phony)) continue
    if (!(names[i] in listed)) {
      listed[names[i]] = 1
      order[++targets] = names[i]
    }
    if (comment != "" && !(names[i] in description))
      description[names[i]] = first_sentence(comment)
  }
}
{ comment = "" }

END {
  width = 0
  for (i = 1; i <= targets; i++)
    if (length(order[i]) > width) width = length(order[i])
  for (i = 1; i <= targets; i++) {
    name = order[i]
    text = name in description ? description[name] : "(no comment above its rule)"
    printf "make %-" width "s  %s\n", name, text
  }
}
