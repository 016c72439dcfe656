using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Mireq
{
    // Calling the exports as the table describes them: buffers in unmanaged memory the module
    // writes into, texts converted to and from GBK, failures turned into MireqException.
    internal static class Engine
    {
        internal static readonly bool IsWindows =
            Environment.OSVersion.Platform == PlatformID.Win32NT;
        private const int Slot = 50;
        private static readonly Dictionary<string, Rows.Export> Exports =
            new Dictionary<string, Rows.Export>();
        private static readonly Dictionary<int, object[]> Codes = new Dictionary<int, object[]>();
        private static readonly object Gate = new object();
        private static Encoding gbk;
        private static bool loaded;

        static Engine()
        {
            foreach (Rows.Export export in Interop.Exports) Exports[export.Name] = export;
            foreach (object[] row in Interop.Codes) Codes[(int)row[1]] = row;
        }

        internal static IEnumerable<string> Names()
        {
            foreach (Rows.Export export in Interop.Exports) yield return export.Name;
        }

        // Code page 936: built into the .NET Framework, in Mono's I18N.CJK, and on .NET Core and
        // later in System.Text.Encoding.CodePages, whose provider is registered here when present.
        internal static Encoding Gbk
        {
            get
            {
                lock (Gate)
                {
                    if (gbk != null) return gbk;
                    try
                    {
                        gbk = Encoding.GetEncoding(936);
                    }
                    catch (Exception)
                    {
                        Type provider = Type.GetType(
                            "System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
                        object instance = provider?.GetProperty("Instance")?.GetValue(null);
                        if (instance == null)
                            throw new NotSupportedException(
                                "GBK (code page 936) is not available: on Mono install I18N.CJK " +
                                "(Debian: libmono-i18n-cjk4.0-cil)");
                        Encoding.RegisterProvider((EncodingProvider)instance);
                        gbk = Encoding.GetEncoding(936);
                    }
                    return gbk;
                }
            }
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        private static extern IntPtr LoadLibraryW(string path);

        [DllImport("libdl.so.2")]
        private static extern IntPtr dlopen(string path, int flags);

        [DllImport("libdl.so.2")]
        private static extern IntPtr dlerror();

        // $MIREQ_LIBRARY is loaded before the first call, so the runtime's lookup of the
        // library by its name finds that copy already loaded (Windows: by its file name; Linux:
        // by its soname, libMireq_GetCardInfo.so.1, as Mono is told in Mireq.dll.config).
        private static void Load()
        {
            lock (Gate)
            {
                if (loaded) return;
                loaded = true;
                string given = Environment.GetEnvironmentVariable("MIREQ_LIBRARY");
                if (string.IsNullOrEmpty(given)) return;
                IntPtr handle = IsWindows ? LoadLibraryW(given) : dlopen(given, 0x102);
                if (handle == IntPtr.Zero)
                    throw new DllNotFoundException("MIREQ_LIBRARY " + given + " does not load: " +
                        (IsWindows ? "error " + Marshal.GetLastWin32Error()
                                   : Marshal.PtrToStringAnsi(dlerror())));
            }
        }

        internal static MireqException Failure(string export, int code, string detail)
        {
            object[] row;
            Codes.TryGetValue(code, out row);
            string own;
            string meaning = Exports[export].Meanings.TryGetValue(code, out own) ? own
                : row != null ? (string)row[2] : "a value of the ID-reader library's own";
            return new MireqException(export, code, row == null ? null : (string)row[0], meaning,
                                      detail);
        }

        internal static string Decode(byte[] raw, int count)
        {
            int end = count < 0 ? raw.Length : Math.Max(0, Math.Min(count, raw.Length));
            int zero = Array.IndexOf(raw, (byte)0, 0, end);
            return Gbk.GetString(raw, 0, zero < 0 ? end : zero);
        }

        private static byte[] Read(IntPtr at, int offset, int count)
        {
            var bytes = new byte[count];
            Marshal.Copy(IntPtr.Add(at, offset), bytes, 0, count);
            return bytes;
        }

        private sealed class Memory : IDisposable
        {
            private readonly List<IntPtr> blocks = new List<IntPtr>();

            internal IntPtr Zeroed(int size)
            {
                IntPtr block = Marshal.AllocHGlobal(Math.Max(size, 1));
                Marshal.Copy(new byte[Math.Max(size, 1)], 0, block, Math.Max(size, 1));
                blocks.Add(block);
                return block;
            }

            internal IntPtr Holding(byte[] data, int size)
            {
                IntPtr block = Zeroed(size);
                Marshal.Copy(data, 0, block, data.Length);
                return block;
            }

            public void Dispose()
            {
                foreach (IntPtr block in blocks) Marshal.FreeHGlobal(block);
            }
        }

        private static IntPtr TextIn(Memory memory, Rows.Param p, object value)
        {
            if (value == null)
            {
                if (p.Nullable) return IntPtr.Zero;
                throw new ArgumentNullException(p.Name);
            }
            byte[] data = Gbk.GetBytes((string)value);
            if (Array.IndexOf(data, (byte)0) >= 0)
                throw new ArgumentException(p.Name + " holds a zero character", p.Name);
            if (p.Size > 0 && data.Length >= p.Size)
                throw new ArgumentException(p.Name + " is longer than its " + (p.Size - 1) + " bytes",
                                            p.Name);
            return memory.Holding(data, p.Size > 0 ? p.Size : data.Length + 1);
        }

        private static IntPtr BytesIn(Memory memory, Rows.Param p, byte[] data)
        {
            if (data == null) throw new ArgumentNullException(p.Name);
            if (p.Size > 0 && data.Length != p.Size)
                throw new ArgumentException(p.Name + " must be " + p.Size + " bytes, not " + data.Length,
                                            p.Name);
            return memory.Holding(data, data.Length);
        }

        private static int RecordSize()
        {
            int size = 0;
            foreach (Rows.Field field in Interop.Record) size += field.Size;
            return size;
        }

        private static IntPtr RecordIn(Memory memory, string photoPath)
        {
            if (photoPath == null) throw new ArgumentNullException("photoPath");
            IntPtr record = memory.Zeroed(RecordSize());
            int at = 0;
            foreach (Rows.Field field in Interop.Record)
            {
                if (field.Name == "photoPath")
                {
                    byte[] data = Gbk.GetBytes(photoPath);
                    if (data.Length >= field.Size)
                        throw new ArgumentException(
                            "photoPath is longer than its " + (field.Size - 1) + " bytes", "photoPath");
                    Marshal.Copy(data, 0, IntPtr.Add(record, at), data.Length);
                }
                at += field.Size;
            }
            return record;
        }

        private static IdCardRecord RecordOut(IntPtr record)
        {
            var result = new IdCardRecord();
            int at = 0;
            foreach (Rows.Field field in Interop.Record)
            {
                byte[] raw = Read(record, at, field.Size);
                typeof(IdCardRecord).GetField(field.Name).SetValue(
                    result, field.Kind == "bytes" ? (object)raw : Decode(raw, -1));
                at += field.Size;
            }
            return result;
        }

        internal static string LastErrorText()
        {
            using (var memory = new Memory())
            {
                IntPtr buffer = memory.Zeroed(1024);
                if (Interop.Invoke("Mireq_GetLastErrorText", new object[] {buffer, 1024}) != 0)
                    return "";
                return Decode(Read(buffer, 0, 1024), -1);
            }
        }

        // Calls export name with the caller's inputs in the header's order; returns its outputs
        // (none: the Result code; else in the header's order).
        internal static object[] Call(string name, object[] inputs)
        {
            Load();
            Rows.Export export = Exports[name];
            Rows.Param[] ps = export.Params;
            var args = new object[ps.Length];
            var held = new Dictionary<string, IntPtr>();
            var sizes = new Dictionary<string, int>();
            var lengths = new Dictionary<string, int>();
            int next = 0;
            using (var memory = new Memory())
            {
                for (int i = 0; i < ps.Length; ++i)
                {
                    Rows.Param p = ps[i];
                    if (p.Kind == "length" || p.Kind == "size") continue;
                    if (p.Kind == "unused")
                    {
                        args[i] = IntPtr.Zero;
                        continue;
                    }
                    if (p.Kind == "record")
                    {
                        held[p.Name] = RecordIn(memory, (string)inputs[next++]);
                        args[i] = held[p.Name];
                    }
                    else if (p.Direction == "in")
                    {
                        object value = inputs[next++];
                        switch (p.Kind)
                        {
                            case "text": args[i] = TextIn(memory, p, value); break;
                            case "bytes":
                                args[i] = BytesIn(memory, p, (byte[])value);
                                lengths[p.Name] = ((byte[])value).Length;
                                break;
                            case "char": args[i] = checked((byte)(char)value); break;
                            case "byte": args[i] = checked((byte)(int)value); break;
                            default: args[i] = (int)value; break;
                        }
                    }
                    else if (p.Kind == "text" || p.Kind == "bytes" || p.Kind == "slots")
                    {
                        held[p.Name] = memory.Zeroed(p.Size);
                        sizes[p.Name] = p.Size;
                        args[i] = held[p.Name];
                    }
                    else
                    {
                        IntPtr value = memory.Zeroed(4);
                        if (p.Direction == "inout") Marshal.WriteInt32(value, (int)inputs[next++]);
                        held[p.Name] = value;
                        args[i] = value;
                    }
                }
                for (int i = 0; i < ps.Length; ++i)
                {
                    Rows.Param p = ps[i];
                    if (p.Kind == "length" && p.Direction == "in")
                    {
                        args[i] = lengths[p.Of];
                    }
                    else if (p.Kind == "length")
                    {
                        held[p.Name] = memory.Zeroed(4);
                        args[i] = held[p.Name];
                    }
                    else if (p.Kind == "size")
                    {
                        args[i] = sizes[p.Of];
                    }
                }

                int result = Interop.Invoke(name, args);
                // The last error text is the calling thread's own: another thread's call does not
                // change it.
                if (Array.IndexOf(export.Success, result) < 0)
                    throw Failure(name, result, name == "Mireq_GetLastErrorText" ? "" : LastErrorText());

                var outputs = new List<object>();
                foreach (Rows.Param p in ps)
                {
                    if (p.Direction == "in" || p.Kind == "length" || p.Kind == "size") continue;
                    IntPtr at = held[p.Name];
                    switch (p.Kind)
                    {
                        case "record": outputs.Add(RecordOut(at)); break;
                        case "slots":
                        {
                            var slots = new string[p.Size / Slot];
                            for (int s = 0; s < slots.Length; ++s)
                                slots[s] = Decode(Read(at, s * Slot, Slot), -1);
                            outputs.Add(slots);
                            break;
                        }
                        case "text":
                        case "bytes":
                        {
                            int count = p.Kind == "text" ? -1 : p.Size;
                            if (p.Length != null) count = LengthValue(export, p.Length, held);
                            byte[] raw = Read(at, 0, p.Size);
                            if (p.Kind == "text")
                            {
                                outputs.Add(Decode(raw, count));
                            }
                            else
                            {
                                var cut = new byte[Math.Max(0, Math.Min(count, raw.Length))];
                                Array.Copy(raw, cut, cut.Length);
                                outputs.Add(cut);
                            }
                            break;
                        }
                        case "byte": outputs.Add((int)Marshal.ReadByte(at)); break;
                        default: outputs.Add(Marshal.ReadInt32(at)); break;
                    }
                }
                return outputs.Count == 0 ? new object[] {result} : outputs.ToArray();
            }
        }

        // A length output is an int or an unsigned char, as the header declares it.
        private static int LengthValue(Rows.Export export, string name, Dictionary<string, IntPtr> held)
        {
            foreach (Rows.Param p in export.Params)
                if (p.Name == name)
                    return p.CType.StartsWith("unsigned") ? Marshal.ReadByte(held[name])
                                                          : Marshal.ReadInt32(held[name]);
            throw new InvalidOperationException(name);
        }
    }
}
