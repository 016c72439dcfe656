// The assembly under Mono against the reader simulator on a pty, reached as COM1.
// Environment: MIREQ_SIM, MIREQ_HEADER, MIREQ_LIBRARY; runs in the current folder (the read's
// work files go there).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Mireq;

public static class ScenarioTest
{
    private const int Com = 1;
    private static int passed, failed;

    private static void Check(string name, Action body)
    {
        try
        {
            body();
            ++passed;
            Console.WriteLine("ok   " + name);
        }
        catch (Exception e)
        {
            ++failed;
            Console.WriteLine("FAIL " + name + ": " + e);
        }
    }

    private static void Expect(bool condition, string what)
    {
        if (!condition) throw new Exception("expected: " + what);
    }

    private static void ExpectEqual(object want, object got)
    {
        if (!Equals(want, got)) throw new Exception("want " + want + ", got " + got);
    }

    private static T ExpectThrows<T>(Action body) where T : Exception
    {
        try
        {
            body();
        }
        catch (T e)
        {
            return e;
        }
        throw new Exception("want " + typeof(T).Name + ", nothing was thrown");
    }

    // The module reads the process environment, which the runtime keeps a copy of: through libc.
    [DllImport("libc.so.6")]
    private static extern int setenv(string name, string value, int overwrite);

    [DllImport("libdl.so.2")]
    private static extern IntPtr dlopen(string path, int flags);

    [DllImport("libdl.so.2")]
    private static extern IntPtr dlsym(IntPtr handle, string name);

    private static List<string> HeaderExports()
    {
        string header = File.ReadAllText(Environment.GetEnvironmentVariable("MIREQ_HEADER"));
        return Regex.Matches(header, @"MIREQ_API int MIREQ_CALL (\w+)\(").Cast<Match>()
            .Select(m => m.Groups[1].Value).ToList();
    }

    public static int Main()
    {
        Check("lists exactly the header's exports", () =>
        {
            var methods = new SortedSet<string>(typeof(Native)
                .GetMethods(BindingFlags.Public | BindingFlags.Static | BindingFlags.DeclaredOnly)
                .Select(m => m.Name));
            var wanted = new SortedSet<string>(HeaderExports());
            ExpectEqual(string.Join(" ", wanted), string.Join(" ", methods));
        });
        Check("every export resolves in the library", () =>
        {
            IntPtr library = dlopen(Environment.GetEnvironmentVariable("MIREQ_LIBRARY"), 2);
            Expect(library != IntPtr.Zero, "the library loads");
            foreach (string name in HeaderExports())
                Expect(dlsym(library, name) != IntPtr.Zero, name + " resolves");
        });
        Check("refuses inputs that would overrun the module's buffers", () =>
        {
            ExpectThrows<ArgumentException>(() => Native.M1Card_Authentication(0x60, 1, new byte[5]));
            ExpectThrows<ArgumentException>(() => Native.M1Card_WriteBlock(4, new byte[17]));
            ExpectThrows<ArgumentException>(() => Native.IDCardReadInfo(new string('x', 256), 0, 1, 1));
            ExpectThrows<ArgumentNullException>(() => Native.ICCardReadInfo(0, 1, null));
        });

        var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("MIREQ_SIM"),
            "--id-card resident_id --quiet --parent-pid " + Process.GetCurrentProcess().Id)
        {
            UseShellExecute = false,
            RedirectStandardOutput = true,
        };
        using (Process sim = Process.Start(start))
        {
            try
            {
                ExpectEqual(0, setenv("MIREQ_COM" + Com, sim.StandardOutput.ReadLine(), 1));
                Scenario();
            }
            finally
            {
                sim.Kill();
                sim.WaitForExit();
            }
        }
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    private static void Scenario()
    {
        Check("a counter program reads its cards", () =>
        {
            ExpectEqual("V1.0.1 Build 171227", Native.GetDllVersion());
            ExpectEqual(0, Native.Dev_Connect(Com, '0', 9600));
            byte[] firmware = Native.Dev_GetFirmVer();
            Expect(System.Text.Encoding.ASCII.GetString(firmware).StartsWith("MIREQ-SIM FW"),
                   "firmware version");

            byte[] atr = Native.ICCardPowerOn(0, 2);
            ExpectEqual((byte)0x3B, atr[0]);
            string info = Native.ICCardReadInfo(0, 5, "ABU");
            Expect(Regex.IsMatch(info, @"^A0\d\d\d{12,19}B\d{3}.+U0049000$"), "card information");
            ExpectEqual(0, Native.ICCardPowerOff());

            IdCardRecord record = Native.IDCardReadInfo("photos/head.jpg", 0, 2, 3);
            ExpectEqual("N", record.ID_CardTag);
            Expect(record.gender == "男" || record.gender == "女", "gender decoded from GBK");
            Expect(Regex.IsMatch(record.cardID, @"^\d{17}[\dX]$"), "ID number");
            byte[] written = File.ReadAllBytes(Path.Combine("photos", "head.jpg"));
            Expect(written[0] == 0xFF && written[1] == 0xD8, "a JPEG file");
            Expect(Convert.FromBase64String(record.headPhotoBase64).SequenceEqual(written),
                   "the Base64 text is the file");
            Expect(!record.ToString().Contains(record.IDname), "no name in ToString");
            Expect(!record.ToString().Contains(record.cardID), "no ID number in ToString");
            ExpectEqual(36, Native.IDCardReadSam().Length);
        });

        Check("a code with a meaning of its own for the export", () =>
        {
            ExpectEqual(0, Native.Dev_Connect(Com, '0', 9600));
            var e = ExpectThrows<MireqException>(() => Native.GetEF05data(2));
            ExpectEqual(-3, e.Code);
            ExpectEqual("MIREQ_E_REPLY_TIMEOUT", e.Name);
            ExpectEqual("the social-security application could not be selected", e.Meaning);
            ExpectEqual("", e.Detail);
        });

        Check("a failure says its code, name, meaning and detail", () =>
        {
            string missing = Path.GetFullPath("no-such-port");
            ExpectEqual(0, setenv("MIREQ_COM7", missing, 1));
            var e = ExpectThrows<MireqException>(() => Native.Dev_Connect(7, '0', 9600));
            ExpectEqual(-1, e.Code);
            ExpectEqual("MIREQ_E_OPEN_PORT_FAILED", e.Name);
            ExpectEqual("opening the port failed", e.Meaning);
            Expect(e.Detail.Contains(missing), "detail names the device: " + e.Detail);
            Expect(e.Detail.Contains("No such file or directory"), "detail says why");
            Expect(e.Message.Contains(e.Detail), "the message carries the detail");
        });
    }
}
