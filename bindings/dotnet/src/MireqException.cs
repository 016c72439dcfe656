using System;

namespace Mireq
{
    /// <summary>
    /// An export returned a failure: the Result code, its MIREQ_E_... name (null for a value of
    /// the ID-reader library's own), what the code means for this export, and the module's last
    /// error text (why it failed below the reader's protocol; empty when the module has none).
    /// </summary>
    public class MireqException : Exception
    {
        public string Export { get; }
        public int Code { get; }
        public string Name { get; }
        public string Meaning { get; }
        public string Detail { get; }

        internal MireqException(string export, int code, string name, string meaning, string detail)
            : base(export + " returned " + code + " (" + (name ?? "?") + "): " + meaning +
                   (detail.Length == 0 ? "" : "; " + detail))
        {
            Export = export;
            Code = code;
            Name = name;
            Meaning = meaning;
            Detail = detail;
        }
    }
}
